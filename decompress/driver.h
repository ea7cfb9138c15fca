#pragma once

#include <stdint.h>

// Unpacks the payload to the destination and returns 0, or halts. It writes at most size_word bytes
// there. The pointer table must have been fixed up and zero_fill_area cleared.
extern "C" int run_decompression(uint8_t* destination, uintptr_t heap_start, uintptr_t heap_end,
                                 uint32_t machine_number);
