/*
 * Builds, cuts and stores byte vectors, and supplies sample data that does not change between
 * runs. Cutting and number encoding go through bytes_at, which copies, so their results do not
 * point into the source. Bad ranges and file errors throw. arm_code reads the boot loader from
 * disk on each call.
 */
#include "tests/support/data.h"

#include <algorithm>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>

bytes slice(const bytes& data, size_t start, size_t size) {
    // Comparing with what remains avoids start + size, which could wrap round to a small number.
    if (start > data.size() || size > data.size() - start) {
        throw std::out_of_range("no " + hex(size) + " bytes at " + hex(start));
    }
    return bytes_at(data.data() + start, size);
}

bytes bytes_at(const void* start, size_t size) {
    return {static_cast<const uint8_t*>(start), static_cast<const uint8_t*>(start) + size};
}

bytes text_bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

bytes little_endian(uint64_t value, size_t size) {
    // Takes the low bytes as a little-endian host stores them, so size is at most 8: 0x1234 in 2
    // bytes is 34 12.
    return bytes_at(&value, size);
}

bytes big_endian(uint64_t value, size_t size) {
    const bytes reversed = little_endian(value, size);
    return {reversed.rbegin(), reversed.rend()};
}

bytes with_word(bytes data, size_t offset, uint32_t value) {
    std::ranges::copy(little_endian(value, 4), &data.at(offset));
    return data;
}

std::string hex(uint64_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

bytes read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    // The file is opened at its end, so tellg is its size. A missing file gives -1, raised to 0 so
    // that the read below reports the failure.
    bytes data(std::max<std::streamoff>(file.tellg(), 0));
    if (!file.seekg(0).read(reinterpret_cast<char*>(data.data()), std::ssize(data))) {
        throw std::runtime_error("cannot read " + path);
    }
    return data;
}

void write_file(const std::string& path, const bytes& data) {
    std::ofstream file(path, std::ios::binary);
    // The flush brings out write errors that the destructor would swallow.
    if (!file.write(reinterpret_cast<const char*>(data.data()), std::ssize(data)).flush()) {
        throw std::runtime_error("cannot write " + path);
    }
}

bytes noise(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    bytes data(size);
    std::generate(data.begin(), data.end(), random);
    return data;
}

bytes arm_code(size_t size) {
    const bytes original = read_file(u_boot_path);
    std::mt19937 random(1);
    bytes permutation(256);
    std::iota(permutation.begin(), permutation.end(), 0);
    bytes code(size);
    for (size_t i = 0; i < size; ++i) {
        // The first copy keeps the identity permutation, so a short sample is plain code.
        if (i != 0 && i % original.size() == 0) {
            std::shuffle(permutation.begin(), permutation.end(), random);
        }
        code[i] = permutation[original[i % original.size()]];
    }
    return code;
}
