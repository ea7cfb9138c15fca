// The graphics mode that the user asked for with "video=efifb:".
#pragma once

#include <stdint.h>

enum video_request_kind : uint32_t {
    request_none,
    request_mode_number,
    request_resolution,
    request_auto,
    request_list,
};

inline constexpr int32_t any_pixel_format = -1;

struct video_request_record {
    video_request_kind kind;
    uint32_t mode_or_width;
    uint32_t height;
    int32_t pixel_format;
    uint8_t depth;  // 0: any
};

extern video_request_record video_request;

// Takes a list of "mode=N", "WxH", "WxH-rgb", "WxH-bgr", "WxH-DEPTH", "auto" and "list". The last
// of these decides, and anything else is skipped.
void parse_efifb_request(const char* text);
