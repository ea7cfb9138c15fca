// Undoes the ARM filter of the .xz format, which stores the target of every BL instruction as a
// position within the block, because repeated calls then compress better.
#pragma once

#include "decompress/xz/buffers.h"
#include "decompress/xz/lzma2.h"

// The alignment keeps the heap block that follows this one fit for pointers.
struct alignas(void*) bcj_filter_state {
    uint32_t filter_pos;  // bytes of the block converted so far
};

inline void bcj_filter_reset(bcj_filter_state& state) {
    state.filter_pos = 0;
}

// Converts whole 4-byte groups in place and returns how many bytes those are.
uint32_t bcj_arm_convert(const bcj_filter_state& state, uint8_t* bytes, uint32_t size);

// Decodes a block's LZMA2 data and, once that has ended, converts its output.
[[nodiscard]] xz_result bcj_filter_step(bcj_filter_state& state, lzma2_decoder_state& lzma2,
                                        xz_buffers& buffers);
