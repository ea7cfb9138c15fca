#pragma once

#include <stdint.h>

// A cell count of the root node, or 1 when the tree does not give it.
uint32_t dt_root_cells(const void* tree, const char* name);

// Returns the provisional base if the tree has it in a bank of RAM, else the start of the lowest
// bank rounded up to 2 MiB. Boot data that says nothing usable leaves the provisional base in
// force. Runs before the fix-up and the zero fill, so it may use no global.
extern "C" uint32_t dt_find_memory_start(uint32_t provisional_base, const void* boot_data_pointer);
