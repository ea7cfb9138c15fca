// Stands in for the entry code and the linker, so that the decompressor runs on the host.
#pragma once

#include "decompress/xz/buffers.h"
#include "tests/support/data.h"

// Thrown in place of the endless loop.
struct halted {};

// All that put_string has been given.
extern std::string printed_text;

// The host's libfdt needs no preparation, so prepare_libfdt only sets this.
extern bool libfdt_is_prepared;

// Clears the decompressor's variables and the printed text, and sets up a heap of this size.
void reset_loader(size_t heap_size = 64 * KiB);

struct decoded {
    xz_result result;
    bytes content;
    uint32_t input_used;
};

// Runs the stream decoder with buffers of exactly these sizes.
decoded decode_bounded(const bytes& stream, size_t output_size);
