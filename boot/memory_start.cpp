#include "boot/memory_start.h"

#include "boot/layout.h"
#include "lib/bytes.h"
#include "lib/device_tree.h"
#include "lib/string.h"

namespace {

constexpr uint32_t no_bank = UINT32_MAX;

struct bank_search {
    uint32_t base;
    uint32_t address_cells;
    uint32_t size_cells;
    uint32_t lowest_start;
};

// libfdt refuses a blob that is not 8-byte aligned, but by an instruction that ARMv4 lacks.
bool is_tree(const void* boot_data) {
    return boot_data != nullptr && reinterpret_cast<uintptr_t>(boot_data) % 8 == 0 &&
           fdt_magic(boot_data) == FDT_MAGIC;
}

bool is_usable_cell_count(uint32_t cells) {
    return cells == 1 || cells == 2;
}

// Out of line for size.
[[gnu::noinline]] uint64_t take_number(const fdt32_t*& cells, uint32_t count) {
    uint64_t number = 0;
    for (; count != 0; --count) {
        number = number << 32 | fdt32_ld(cells++);
    }
    return number;
}

bool is_memory_node(const void* tree, int node) {
    const auto* type = static_cast<const char*>(fdt_getprop(tree, node, "device_type", nullptr));
    return type != nullptr && strcmp(type, "memory") == 0;
}

// Also notes the lowest start among the banks that it passes.
bool node_contains_base(const void* tree, int node, bank_search& search) {
    int length = 0;
    const void* banks = fdt_getprop(tree, node, "kovra,usable-memory", &length);
    if (banks == nullptr) {
        banks = fdt_getprop(tree, node, "reg", &length);
    }
    if (banks == nullptr) {
        return false;
    }
    const auto* cells = static_cast<const fdt32_t*>(banks);
    const uint32_t entry_cells = search.address_cells + search.size_cells;
    for (uint32_t left = length / sizeof(fdt32_t); left >= entry_cells; left -= entry_cells) {
        const uint64_t start = take_number(cells, search.address_cells);
        const uint64_t size = take_number(cells, search.size_cells);
        if (size == 0 || start > UINT32_MAX) {
            continue;
        }
        if (start <= search.base && search.base - start < size) {
            return true;
        }
        search.lowest_start = smaller(search.lowest_start, static_cast<uint32_t>(start));
    }
    return false;
}

}  // namespace

uint32_t dt_root_cells(const void* tree, const char* name) {
    const int root = fdt_path_offset(tree, "/");
    if (root < 0) {
        return 1;
    }
    int length = 0;
    const auto* value = static_cast<const fdt32_t*>(fdt_getprop(tree, root, name, &length));
    return value != nullptr && length >= static_cast<int>(sizeof(fdt32_t)) ? fdt32_ld(value) : 1;
}

uint32_t dt_find_memory_start(uint32_t provisional_base, const void* boot_data_pointer) {
    const void* tree = boot_data_pointer;
    if (!is_tree(tree)) {
        return provisional_base;
    }
    prepare_libfdt();
    if (!tree_structure_advances(tree)) {
        return provisional_base;
    }
    bank_search search = {
        .base = provisional_base,
        .address_cells = dt_root_cells(tree, "#address-cells"),
        .size_cells = dt_root_cells(tree, "#size-cells"),
        .lowest_start = no_bank,
    };
    if (!is_usable_cell_count(search.address_cells) || !is_usable_cell_count(search.size_cells)) {
        return provisional_base;
    }
    for (int node = fdt_next_node(tree, -1, nullptr); node >= 0;
         node = fdt_next_node(tree, node, nullptr)) {
        if (is_memory_node(tree, node) && node_contains_base(tree, node, search)) {
            return provisional_base;
        }
    }
    return search.lowest_start == no_bank ? provisional_base
                                          : round_up(search.lowest_start, RAM_START_ALIGNMENT);
}
