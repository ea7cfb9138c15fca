// What the layers of the XZ decoder pass to each other.
#pragma once

#include <stdint.h>

enum xz_result : uint32_t {
    xz_more_needed = 0,  // between layers only: out of input or of output space
    xz_stream_done = 1,  // from an inner layer: its own data has ended
    xz_wrong_format = 5,
    xz_settings_not_supported = 6,
    xz_data_corrupt = 7,
    xz_no_progress = 8,  // the output space ran out
};

struct xz_buffers {
    const uint8_t* in;
    uint32_t in_pos;
    uint32_t in_size;
    uint8_t* out;
    uint32_t out_pos;
    uint32_t out_size;
};

inline uint32_t input_left(const xz_buffers& buffers) {
    return buffers.in_size - buffers.in_pos;
}

inline uint32_t output_left(const xz_buffers& buffers) {
    return buffers.out_size - buffers.out_pos;
}

inline uint8_t take_byte(xz_buffers& buffers) {
    return buffers.in[buffers.in_pos++];
}
