#include "efi/final_tree.h"

#include "efi/configuration_table.h"
#include "efi/console.h"
#include "efi/firmware.h"
#include "efi/uefi/tables.h"
#include "lib/device_tree.h"
#include "lib/string.h"

namespace {

// fdt_setprop or fdt_setprop_inplace.
using property_setter = int (*)(void* tree, int node, const char* name, const void* value,
                                int size);

struct node_writer {
    void* tree;
    int node;
    property_setter set;
};

// Big-endian, as everything in a tree.
bool write_number(const node_writer& to, const char* name, uint64_t value, int size) {
    uint8_t bytes[sizeof(value)];
    for (int i = size; i != 0; value >>= 8) {
        bytes[--i] = static_cast<uint8_t>(value);
    }
    return to.set(to.tree, to.node, name, bytes, size) == 0;
}

bool write_u32(const node_writer& to, const char* name, uint32_t value) {
    return write_number(to, name, value, sizeof(value));
}

bool write_u64(const node_writer& to, const char* name, uint64_t value) {
    return write_number(to, name, value, sizeof(value));
}

bool write_memory_map(const node_writer& chosen, uint64_t start, uint32_t size,
                      uint32_t descriptor_size, uint32_t descriptor_version) {
    return write_u64(chosen, "kovra,uefi-mmap-start", start) &&
           write_u32(chosen, "kovra,uefi-mmap-size", size) &&
           write_u32(chosen, "kovra,uefi-mmap-desc-size", descriptor_size) &&
           write_u32(chosen, "kovra,uefi-mmap-desc-ver", descriptor_version);
}

bool copy_source_tree(void* tree, const void* source, uint32_t source_size) {
    if (fdt_check_header(source) != 0) {
        log_printf(LEVEL_ERROR "ERROR: Device Tree header not valid!\n");
        return false;
    }
    if (source_size != 0 && source_size < fdt_totalsize(source)) {
        log_printf(LEVEL_ERROR "ERROR: Truncated device tree! foo!\n");
        return false;
    }
    // fdt_open_into would take the error of a reservation block without an end for its size.
    return tree_structure_advances(source) && fdt_num_mem_rsv(source) >= 0 &&
           fdt_open_into(source, tree, final_tree_capacity) == 0;
}

bool create_empty_tree(void* tree) {
    if (fdt_create_empty_tree(tree, final_tree_capacity) != 0) {
        return false;
    }
    const node_writer root = {tree, fdt_path_offset(tree, "/"), fdt_setprop};
    write_u32(root, "#address-cells", 2);
    write_u32(root, "#size-cells", 2);
    return true;
}

// Under UEFI the memory map alone says what is reserved.
void delete_reservations(void* tree) {
    for (int count = fdt_num_mem_rsv(tree); count > 0; --count) {
        fdt_del_mem_rsv(tree, count - 1);
    }
}

bool write_chosen(void* tree, const final_tree_contents& contents) {
    int node = fdt_subnode_offset(tree, 0, "chosen");
    if (node < 0) {
        node = fdt_add_subnode(tree, 0, "chosen");
    }
    if (node < 0) {
        return false;
    }
    const char* cmdline = contents.cmdline;
    if (cmdline != nullptr && *cmdline != '\0' &&
        fdt_setprop(tree, node, "bootargs", cmdline, static_cast<int>(strlen(cmdline) + 1)) != 0) {
        return false;
    }
    const node_writer chosen = {tree, node, fdt_setprop};
    if (contents.initrd_size != 0 &&
        !(write_u64(chosen, "kovra,initrd-start", contents.initrd_addr) &&
          write_u64(chosen, "kovra,initrd-end", contents.initrd_addr + contents.initrd_size))) {
        return false;
    }
    return write_u64(chosen, "kovra,uefi-system-table", address_of(system_table_ptr)) &&
           write_memory_map(chosen, UINT64_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX);
}

}  // namespace

const void* tree_from_configuration_table(uint32_t& size) {
    const void* tree = find_configuration_table(EFI_DTB_TABLE_GUID);
    if (tree == nullptr) {
        return nullptr;
    }
    if (fdt_check_header(tree) != 0) {
        log_printf(LEVEL_ERROR
                   "ERROR: Invalid header detected on UEFI supplied FDT, ignoring ...\n");
        return nullptr;
    }
    size = fdt_totalsize(tree);
    return tree;
}

bool build_final_tree(void* tree, const final_tree_contents& contents) {
    const bool opened = contents.source_tree != nullptr
                            ? copy_source_tree(tree, contents.source_tree, contents.source_size)
                            : create_empty_tree(tree);
    if (!opened) {
        return false;
    }
    delete_reservations(tree);
    if (!write_chosen(tree, contents)) {
        return false;
    }
    fdt_pack(tree);
    return true;
}

bool write_memory_map_properties(void* tree, const boot_memory_map_refs& map) {
    const node_writer chosen = {tree, fdt_path_offset(tree, "/chosen"), fdt_setprop_inplace};
    return chosen.node >= 0 &&
           write_memory_map(chosen, address_of(*map.map_ref), *map.map_size_ref,
                            *map.descriptor_size_ref, *map.descriptor_version_ref);
}
