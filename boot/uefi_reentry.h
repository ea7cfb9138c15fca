// What the UEFI application sees of the entry code.
#pragma once

#include <stdint.h>

extern "C" {
// Decompresses the kernel to the destination and enters it with the tree. Boot services must have
// ended, and the kernel's memory and the 16 KiB below it must be clear of the image.
[[noreturn]] void uefi_reentry(uint32_t destination, uint32_t tree, uint32_t tree_size);

// The kernel's size, little-endian, at any alignment.
extern const uint8_t size_word[4];
}
