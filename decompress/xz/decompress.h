#pragma once

#include <stdint.h>

// Decodes the stream at the start of the input. One that holds more than out_size bytes counts as
// corrupt. Returns 0, or calls error_callback once with the reason and returns -1.
[[nodiscard]] int xz_decompress_buffer(const uint8_t* in, uint32_t in_size, uint8_t* out,
                                       uint32_t out_size,
                                       void (*error_callback)(const char* message));
