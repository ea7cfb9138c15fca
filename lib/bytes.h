// Small arithmetic, and access to little-endian values at any alignment.
#pragma once

#include <stdint.h>

// A word through which memory of any type may be accessed. Its address must be a multiple of 4.
using memory_word [[gnu::may_alias]] = uint32_t;

inline bool is_word_aligned(const void* pointer) {
    return reinterpret_cast<uintptr_t>(pointer) % sizeof(memory_word) == 0;
}

template <typename T>
constexpr T smaller(T a, T b) {
    return a < b ? a : b;
}

template <typename T>
constexpr T larger(T a, T b) {
    return a < b ? b : a;
}

// The alignment is a power of two.
template <typename T>
constexpr T round_down(T value, uint32_t alignment) {
    return value & ~T{alignment - 1};
}

// Wraps to 0 above the last multiple that T can hold.
template <typename T>
constexpr T round_up(T value, uint32_t alignment) {
    return ((value - 1) | (alignment - 1)) + 1;
}

inline uint32_t read_le16(const uint8_t* bytes) {
    return bytes[0] | uint32_t{bytes[1]} << 8;
}

inline uint32_t read_le32(const uint8_t* bytes) {
    return read_le16(bytes) | read_le16(bytes + 2) << 16;
}
