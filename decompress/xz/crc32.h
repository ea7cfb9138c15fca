// The CRC-32 of the .xz format (IEEE 802.3, reflected).
#pragma once

#include <stdint.h>

void crc32_build_table();

// Continues `crc`, which is 0 for a fresh one, over the bytes.
[[nodiscard]] uint32_t crc32_update(const uint8_t* bytes, uint32_t length, uint32_t crc);
