// The device tree that the kernel receives, with the boot information in /chosen.
#pragma once

#include "efi/memory.h"

inline constexpr uint32_t final_tree_capacity = 0x200000;

struct final_tree_contents {
    const void* source_tree;  // null: start from an empty tree
    uint32_t source_size;     // 0: not known
    const char* cmdline;      // may be null
    uint64_t initrd_addr;
    uint64_t initrd_size;  // 0: there is none
};

// The firmware's own tree, which stays the firmware's, or null. Only a tree sets `size`.
const void* tree_from_configuration_table(uint32_t& size);

// Builds the packed tree in a block of final_tree_capacity bytes. The properties that describe the
// memory map get their final lengths, but no values yet.
[[nodiscard]] bool build_final_tree(void* tree, const final_tree_contents& contents);

// Fills those values in. This moves nothing and calls no firmware service.
[[nodiscard]] bool write_memory_map_properties(void* tree, const boot_memory_map_refs& map);
