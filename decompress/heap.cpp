#include "decompress/heap.h"

#include "decompress/globals.h"
#include "lib/bytes.h"

void* heap_alloc(int32_t size) {
    if (size < 0) {
        return nullptr;
    }
    const global_pointers& globals = global_pointer_table;
    uintptr_t& cursor = *globals.heap_cursor;
    const uintptr_t block = round_up(cursor != 0 ? cursor : *globals.heap_start, 4);
    cursor = block + size;
    // Written this way, a heap that ends at the top of the address space (heap_end 0) works.
    if (cursor > *globals.heap_end - 1) {
        return nullptr;
    }
    ++*globals.heap_live_count;
    return reinterpret_cast<void*>(block);
}

void heap_free(void* /*pointer*/) {
    const global_pointers& globals = global_pointer_table;
    if (--*globals.heap_live_count == 0) {
        *globals.heap_cursor = *globals.heap_start;
    }
}
