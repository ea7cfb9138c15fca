#include "decompress/globals.h"

#include "decompress/halt.h"

extern const uint8_t payload_start[], payload_end[];

// The linker script lays these out by name as zero_fill_area.
uintptr_t heap_end;
uintptr_t heap_start;
uint32_t crc32_table[256];
uint32_t heap_live_count;
uintptr_t heap_cursor;

constinit global_pointers global_pointer_table = {
    .payload_end = payload_end,
    .heap_cursor = &heap_cursor,
    .payload_start = payload_start,
    .heap_live_count = &heap_live_count,
    .crc32_table = crc32_table,
    .heap_end = &heap_end,
    .halt_with_message = halt_with_message,
    .heap_start = &heap_start,
};
