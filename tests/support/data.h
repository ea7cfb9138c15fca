// Byte strings, files and sample data.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using bytes = std::vector<uint8_t>;

inline constexpr uint32_t KiB = 1024;
inline constexpr uint32_t MiB = 1024 * KiB;

// A real boot loader, and also the tests' sample of real ARM code.
inline constexpr char u_boot_path[] = "/usr/lib/u-boot/qemu_arm/u-boot.bin";

template <typename T>
std::vector<T> operator+(std::vector<T> left, const std::vector<T>& right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

bytes slice(const bytes& data, size_t start, size_t size);
bytes bytes_at(const void* start, size_t size);
bytes text_bytes(const std::string& text);  // without a terminator
bytes little_endian(uint64_t value, size_t size);
bytes big_endian(uint64_t value, size_t size);
bytes with_word(bytes data, size_t offset, uint32_t value);  // little-endian
std::string hex(uint64_t value);

template <typename T>
T value_at(const bytes& data, size_t offset) {
    T value;
    std::memcpy(&value, slice(data, offset, sizeof(T)).data(), sizeof(T));
    return value;
}

// Both throw on failure, so that a missing file fails the test.
bytes read_file(const std::string& path);
void write_file(const std::string& path, const bytes& data);

// Incompressible, and the same for the same seed.
bytes noise(size_t size, uint32_t seed = 1);

// Real ARM code. Where one copy is not enough, each further one has its byte values permuted
// differently, so that nothing repeats.
bytes arm_code(size_t size);
