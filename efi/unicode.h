// What the conversions between UTF-8 and UTF-16 have in common.
#pragma once

#include <stdint.h>

inline constexpr uint32_t first_high_surrogate = 0xD800;
inline constexpr uint32_t first_low_surrogate = 0xDC00;
inline constexpr uint32_t surrogate_bits = 10;
inline constexpr uint32_t first_paired_code_point = 0x10000;

constexpr bool is_high_surrogate(uint32_t unit) {
    return unit >> surrogate_bits == first_high_surrogate >> surrogate_bits;
}

constexpr bool is_low_surrogate(uint32_t unit) {
    return unit >> surrogate_bits == first_low_surrogate >> surrogate_bits;
}

constexpr bool is_surrogate(uint32_t unit) {
    return is_high_surrogate(unit) || is_low_surrogate(unit);
}

constexpr uint32_t utf8_length(uint32_t code_point) {
    if (code_point < 0x800) {
        return code_point < 0x80 ? 1 : 2;
    }
    return code_point < first_paired_code_point ? 3 : 4;
}
