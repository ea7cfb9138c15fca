// A bump heap between heap_start and heap_end. It is reclaimed only as a whole, when every block
// has been freed.
#pragma once

#include <stdint.h>

// Returns a block aligned to 4 bytes, or null. A request that does not fit exhausts the heap.
[[nodiscard]] void* heap_alloc(int32_t size);

void heap_free(void* pointer);
