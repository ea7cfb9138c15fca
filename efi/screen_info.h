// Describes to the kernel the frame buffer that it inherits.
#pragma once

#include "efi/uefi/graphics_output.h"

inline constexpr EFI_GUID KOVRA_EFI_SCREEN_INFO_TABLE_GUID =
    make_guid("E03FC20A-85DC-406E-B90E-4AB502371D95");

struct screen_info_record {
    uint8_t zero_00[15];
    uint8_t video_type;
    uint8_t zero_10[2];
    uint16_t fb_width;
    uint16_t fb_height;
    uint16_t fb_depth;
    uint32_t fb_base_low;
    uint32_t fb_size;
    uint8_t zero_20[4];
    uint16_t fb_line_length;
    uint8_t red_size, red_position;  // colour_fields: these four pairs
    uint8_t green_size, green_position;
    uint8_t blue_size, blue_position;
    uint8_t reserved_size, reserved_position;
    uint8_t zero_2e[4];
    uint16_t page_count;
    uint8_t zero_34[2];
    [[gnu::packed]] uint32_t capability_flags;
    [[gnu::packed]] uint32_t fb_base_high;
    uint8_t zero_3e[2];
};
static_assert(sizeof(screen_info_record) == 64);
static_assert(offsetof(screen_info_record, red_size) == 0x26);
static_assert(offsetof(screen_info_record, capability_flags) == 0x36);
static_assert(offsetof(screen_info_record, fb_base_high) == 0x3A);

// Publishes a zeroed record, or returns null.
[[nodiscard]] screen_info_record* install_screen_info_table();

// Ignores null.
void remove_screen_info_table(screen_info_record* record);

void fill_screen_info(screen_info_record& record, const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& mode);

// The span from the mask's lowest set bit to its highest, gaps included. No bits give 0 and 0.
void mask_position_and_size(uint32_t mask, uint8_t& position, uint8_t& size);
