#include "efi/graphics.h"

#include "efi/console.h"
#include "efi/firmware.h"
#include "efi/key_wait.h"
#include "efi/video_request.h"

namespace {

using graphics_output = EFI_GRAPHICS_OUTPUT_PROTOCOL;
using mode_information = EFI_GRAPHICS_OUTPUT_MODE_INFORMATION;

constexpr uint32_t list_pause_microseconds = 10'000'000;

// The kernel needs a frame buffer that it can write to.
bool is_usable(const mode_information& mode) {
    return mode.PixelFormat <= PixelBitMask;
}

uint8_t mode_bits_per_pixel(EFI_GRAPHICS_PIXEL_FORMAT pixel_format,
                            const EFI_PIXEL_BITMASK& masks) {
    uint8_t position = 0;
    uint8_t size = 32;
    if (pixel_format == PixelBitMask) {
        mask_position_and_size(
            masks.RedMask | masks.GreenMask | masks.BlueMask | masks.ReservedMask, position, size);
    }
    return size;
}

uint8_t depth_of(const mode_information& mode) {
    return mode_bits_per_pixel(mode.PixelFormat, mode.PixelInformation);
}

bool query_mode(graphics_output* output, uint32_t number, mode_information& mode) {
    UINTN size = 0;
    mode_information* answer = nullptr;
    if (output->QueryMode(output, number, &size, &answer) != EFI_SUCCESS) {
        return false;
    }
    mode = *answer;
    free_pool(answer);
    return true;
}

bool query_other_usable_mode(graphics_output* output, uint32_t number, mode_information& mode) {
    return number != output->Mode->Mode && query_mode(output, number, mode) && is_usable(mode);
}

// Prefers the device of the firmware's console to one that merely stands for several devices.
graphics_output* choose_output(const EFI_HANDLE* handles, UINTN count, const EFI_GUID& gop_guid) {
    graphics_output* first_usable = nullptr;
    for (UINTN i = 0; i < count; ++i) {
        graphics_output* output = nullptr;
        if (handle_protocol(handles[i], gop_guid, output) != EFI_SUCCESS ||
            !is_usable(*output->Mode->Info)) {
            continue;
        }
        void* no_interface = nullptr;
        if (handle_protocol(handles[i], CONSOLE_OUT_DEVICE_GUID, no_interface) == EFI_SUCCESS) {
            return output;
        }
        if (first_usable == nullptr) {
            first_usable = output;
        }
    }
    return first_usable;
}

uint32_t mode_by_number(graphics_output* output) {
    const uint32_t wanted = video_request.mode_or_width;
    if (wanted == output->Mode->Mode) {
        return wanted;
    }
    mode_information mode;
    if (wanted >= output->Mode->MaxMode) {
        log_printf(LEVEL_ERROR "ERROR: Requested mode is invalid\n");
    } else if (!query_mode(output, wanted, mode)) {
        log_printf(LEVEL_ERROR "ERROR: Couldn't get mode information\n");
    } else if (!is_usable(mode)) {
        log_printf(LEVEL_ERROR "ERROR: Invalid PixelFormat\n");
    } else {
        return wanted;
    }
    return output->Mode->Mode;
}

bool has_requested_resolution(const mode_information& mode) {
    const video_request_record& wanted = video_request;
    return mode.HorizontalResolution == wanted.mode_or_width &&
           mode.VerticalResolution == wanted.height &&
           (wanted.pixel_format < 0 || wanted.pixel_format == mode.PixelFormat) &&
           (wanted.depth == 0 || wanted.depth == depth_of(mode));
}

uint32_t mode_by_resolution(graphics_output* output) {
    if (has_requested_resolution(*output->Mode->Info)) {
        return output->Mode->Mode;
    }
    for (uint32_t number = 0; number < output->Mode->MaxMode; ++number) {
        mode_information mode;
        if (query_other_usable_mode(output, number, mode) && has_requested_resolution(mode)) {
            return number;
        }
    }
    log_printf(LEVEL_ERROR "ERROR: Couldn't find requested mode\n");
    return output->Mode->Mode;
}

// The area counts first, then the depth.
uint64_t rank_of(const mode_information& mode) {
    const uint32_t area = mode.HorizontalResolution * mode.VerticalResolution;
    return uint64_t{area} << 32 | depth_of(mode);
}

uint32_t largest_mode(graphics_output* output) {
    uint32_t best = output->Mode->Mode;
    uint64_t best_rank = rank_of(*output->Mode->Info);
    for (uint32_t number = 0; number < output->Mode->MaxMode; ++number) {
        mode_information mode;
        if (query_other_usable_mode(output, number, mode) && rank_of(mode) > best_rank) {
            best = number;
            best_rank = rank_of(mode);
        }
    }
    return best;
}

const char* format_name(EFI_GRAPHICS_PIXEL_FORMAT pixel_format) {
    static constexpr char names[][4] = {"rgb", "bgr", "", "blt"};
    return static_cast<uint32_t>(pixel_format) <= PixelBltOnly ? names[pixel_format] : "xxx";
}

void list_modes(graphics_output* output) {
    log_printf("Available graphics modes are 0-%u\n", output->Mode->MaxMode - 1);
    console_write_utf8("  * = current mode\n  - = unusable mode\n");
    for (uint32_t number = 0; number < output->Mode->MaxMode; ++number) {
        mode_information mode;
        if (query_mode(output, number, mode)) {
            // A depth of 0 prints as nothing.
            log_printf("Mode %3u %c%c: Resolution %ux%u-%s%.0hhu\n", number,
                       number == output->Mode->Mode ? '*' : ' ', is_usable(mode) ? ' ' : '-',
                       mode.HorizontalResolution, mode.VerticalResolution,
                       format_name(mode.PixelFormat),
                       mode.PixelFormat == PixelBitMask ? depth_of(mode) : 0);
        }
    }
    console_write_utf8("\nPress any key to continue (or wait 10 seconds)\n");
    EFI_INPUT_KEY key;
    const EFI_STATUS status = wait_for_key_or_timeout(list_pause_microseconds, key);
    if (status != EFI_SUCCESS && status != EFI_TIMEOUT) {
        log_printf(LEVEL_ERROR "ERROR: Unable to read key, continuing in 10 seconds\n");
        boot_services().Stall(list_pause_microseconds);
    }
}

void apply_video_request(graphics_output* output) {
    uint32_t target = output->Mode->Mode;
    switch (video_request.kind) {
    case request_mode_number:
        target = mode_by_number(output);
        break;
    case request_resolution:
        target = mode_by_resolution(output);
        break;
    case request_auto:
        target = largest_mode(output);
        break;
    case request_list:
        list_modes(output);
        break;
    case request_none:
        break;
    }
    if (target != output->Mode->Mode && output->SetMode(output, target) != EFI_SUCCESS) {
        log_printf(LEVEL_ERROR "ERROR: Failed to set requested mode\n");
    }
}

}  // namespace

EFI_STATUS setup_graphics_output(screen_info_record& record, const EFI_GUID& gop_guid,
                                 UINTN handle_bytes) {
    EFI_HANDLE* handles = nullptr;
    EFI_STATUS status = allocate_pool(handle_bytes, handles);
    if (status != EFI_SUCCESS) {
        return status;
    }
    status = locate_handles(gop_guid, handle_bytes, handles);
    if (status == EFI_SUCCESS) {
        graphics_output* output =
            choose_output(handles, handle_bytes / sizeof(EFI_HANDLE), gop_guid);
        if (output != nullptr) {
            apply_video_request(output);
            fill_screen_info(record, *output->Mode);
        } else {
            status = EFI_NOT_FOUND;
        }
    }
    free_pool(handles);
    return status;
}
