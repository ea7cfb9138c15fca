#include "efi/video_request.h"

#include "efi/numbers.h"
#include "efi/option_list.h"
#include "efi/uefi/graphics_output.h"
#include "lib/character_class.h"

video_request_record video_request = {request_none, 0, 0, 0, 0};

namespace {

bool take_decimal(const char*& text, uint32_t& number) {
    if (!is_digit(*text)) {
        return false;
    }
    number = static_cast<uint32_t>(parse_unsigned(text, &text, 10));
    return true;
}

void parse_mode_number(const char* item) {
    const auto mode = static_cast<uint32_t>(parse_unsigned(item, &item, 0));
    if (item_ends_at(item)) {
        video_request.kind = request_mode_number;
        video_request.mode_or_width = mode;
    }
}

void parse_resolution(const char* item) {
    uint32_t width = 0;
    uint32_t height = 0;
    if (!take_decimal(item, width) || !take_prefix(item, "x") || !take_decimal(item, height)) {
        return;
    }
    int32_t pixel_format = any_pixel_format;
    uint32_t depth = 0;
    if (take_prefix(item, "-")) {
        if (take_prefix(item, "rgb")) {
            pixel_format = PixelRedGreenBlueReserved8BitPerColor;
        } else if (take_prefix(item, "bgr")) {
            pixel_format = PixelBlueGreenRedReserved8BitPerColor;
        } else if (!take_decimal(item, depth)) {
            return;
        }
    }
    if (item_ends_at(item)) {
        video_request = {request_resolution, width, height, pixel_format,
                         static_cast<uint8_t>(depth)};
    }
}

}  // namespace

void parse_efifb_request(const char* text) {
    for (const char* item = text; *item != '\0'; item = next_item(item)) {
        if (take_prefix(item, "mode=")) {
            parse_mode_number(item);
        } else if (item_is(item, "auto")) {
            video_request.kind = request_auto;
        } else if (item_is(item, "list")) {
            video_request.kind = request_list;
        } else {
            parse_resolution(item);
        }
    }
}
