#include "efi/screen_info.h"

#include "efi/configuration_table.h"
#include "efi/firmware.h"
#include "lib/string.h"

namespace {

constexpr uint8_t video_type_efi = 0x70;
constexpr uint32_t capability_always = 1;
constexpr uint32_t capability_64_bit_base = 2;

EFI_PIXEL_BITMASK colour_masks(const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info) {
    if (info.PixelFormat == PixelBitMask) {
        return info.PixelInformation;
    }
    if (info.PixelFormat == PixelRedGreenBlueReserved8BitPerColor) {
        return {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
    }
    return {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
}

}  // namespace

screen_info_record* install_screen_info_table() {
    screen_info_record* record = nullptr;
    if (allocate_pool(sizeof(*record), record, EfiRuntimeServicesData) != EFI_SUCCESS) {
        return nullptr;
    }
    memset(record, 0, sizeof(*record));
    if (install_configuration_table(KOVRA_EFI_SCREEN_INFO_TABLE_GUID, record) != EFI_SUCCESS) {
        free_pool(record);
        return nullptr;
    }
    return record;
}

void remove_screen_info_table(screen_info_record* record) {
    if (record != nullptr) {
        withdraw_configuration_table(KOVRA_EFI_SCREEN_INFO_TABLE_GUID, record);
    }
}

void mask_position_and_size(uint32_t mask, uint8_t& position, uint8_t& size) {
    for (position = 0; mask != 0 && mask % 2 == 0; mask >>= 1) {
        ++position;
    }
    for (size = 0; mask != 0; mask >>= 1) {
        ++size;
    }
}

void fill_screen_info(screen_info_record& record, const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& mode) {
    const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info = *mode.Info;
    record.video_type = video_type_efi;
    record.fb_width = static_cast<uint16_t>(info.HorizontalResolution);
    record.fb_height = static_cast<uint16_t>(info.VerticalResolution);
    record.fb_base_low = static_cast<uint32_t>(mode.FrameBufferBase);
    record.fb_base_high = static_cast<uint32_t>(mode.FrameBufferBase >> 32);
    record.capability_flags =
        capability_always | (record.fb_base_high != 0 ? capability_64_bit_base : 0);
    record.page_count = 1;

    const EFI_PIXEL_BITMASK masks = colour_masks(info);
    mask_position_and_size(masks.RedMask, record.red_position, record.red_size);
    mask_position_and_size(masks.GreenMask, record.green_position, record.green_size);
    mask_position_and_size(masks.BlueMask, record.blue_position, record.blue_size);
    mask_position_and_size(masks.ReservedMask, record.reserved_position, record.reserved_size);
    record.fb_depth = record.red_size + record.green_size + record.blue_size + record.reserved_size;
    record.fb_line_length = static_cast<uint16_t>(info.PixelsPerScanLine * record.fb_depth / 8);
    record.fb_size = uint32_t{record.fb_line_length} * record.fb_height;
}
