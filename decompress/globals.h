// The only absolute addresses in the image. The entry code adds the load offset to each of them
// before run_decompression runs, and the decompressor reaches its globals through them.
#pragma once

#include <stdint.h>

struct global_pointers {
    const uint8_t* payload_end;  // just past size_word
    uintptr_t* heap_cursor;      // 0 until the first allocation
    const uint8_t* payload_start;
    uint32_t* heap_live_count;
    uint32_t* crc32_table;
    uintptr_t* heap_end;
    void (*halt_with_message)(const char* message);
    uintptr_t* heap_start;
};

extern global_pointers global_pointer_table;
