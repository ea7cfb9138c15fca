/*
 * Lets the decompressor run on the host by replacing its console output and pointing its heap
 * variables at a vector. Output gathers in printed_text, and a halt message becomes a halted
 * exception that a test can catch. decode_bounded resets this state first, so each decode starts
 * with an unused heap and no text.
 */
#include "tests/fakes/loader.h"

#include <memory>

#include "decompress/globals.h"
#include "decompress/put_string.h"
#include "decompress/xz/crc32.h"
#include "decompress/xz/stream.h"
#include "lib/device_tree.h"

// A test points global_pointer_table at its own payload.
extern const uint8_t payload_start[1] = {}, payload_end[1] = {};

std::string printed_text;
bool libfdt_is_prepared = false;

void put_string(const char* text) {
    printed_text += text;
    // The whole gathered text is tested, so the words also count when they arrive in several
    // calls.
    if (printed_text.ends_with("System halted")) {
        throw halted{};
    }
}

void prepare_libfdt() {
    libfdt_is_prepared = true;
}

void reset_loader(size_t heap_size) {
    static bytes heap;
    // Being static, the vector outlives this call. The 0xA5 filling keeps memory that is read
    // before it is written from passing for zeroes.
    heap = bytes(heap_size, 0xA5);
    printed_text.clear();
    const global_pointers& globals = global_pointer_table;
    *globals.heap_cursor = *globals.heap_live_count = 0;
    *globals.heap_start = reinterpret_cast<uintptr_t>(heap.data());
    *globals.heap_end = *globals.heap_start + heap.size();
}

decoded decode_bounded(const bytes& stream, size_t output_size) {
    reset_loader();
    crc32_build_table();
    const auto input = std::make_unique<uint8_t[]>(stream.size());
    const auto output = std::make_unique<uint8_t[]>(output_size);
    std::copy(stream.begin(), stream.end(), input.get());
    xz_buffers buffers = {input.get(),  0, static_cast<uint32_t>(stream.size()),
                          output.get(), 0, static_cast<uint32_t>(output_size)};
    const xz_result result = xz_decoder_run(*xz_decoder_create(), buffers);
    return {result, bytes_at(output.get(), buffers.out_pos), buffers.in_pos};
}
