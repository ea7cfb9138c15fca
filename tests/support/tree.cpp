/*
 * Makes device trees by running dtc on source text, and reads trees back with libfdt. Input trees
 * come from compile_tree, whose scratch files are overwritten by each call. properties_of copies a
 * node's values out of a checked tree, and number_in turns such a value into an integer.
 */
#include "tests/support/tree.h"

#include <stdexcept>

#include "lib/device_tree.h"
#include "tests/support/process.h"

bytes compile_tree(const std::string& root, const std::string& prologue) {
    const std::string source = "/dts-v1/; " + prologue + " / { " + root + " };";
    run_checked({"dtc", "-q", "-O", "dtb", "-o", scratch_path("tree.dtb"),
                 scratch_file("tree.dts", text_bytes(source))});
    return read_file(scratch_path("tree.dtb"));
}

bytes tree_with_ram(uint32_t start, uint32_t size) {
    return compile_tree(
        "#address-cells = <1>; #size-cells = <1>;"
        "memory { device_type = \"memory\"; reg = <" +
        hex(start) + " " + hex(size) + ">; };");
}

bytes with_first_property_length(bytes tree, uint32_t length) {
    const int property = fdt_first_property_offset(tree.data(), 0);
    // Property offsets count from the structure block, so the block's own offset is added; the
    // length word follows the 4-byte tag. The root must have a property.
    fdt32_st(&tree.at(fdt_off_dt_struct(tree.data()) + property + FDT_TAGSIZE), length);
    return tree;
}

std::map<std::string, bytes> properties_of(const void* tree, const char* path) {
    // The full check comes first, because the path search relies on a well-formed structure.
    const int node =
        fdt_check_full(tree, fdt_totalsize(tree)) == 0 ? fdt_path_offset(tree, path) : -1;
    if (node < 0) {
        throw std::runtime_error(std::string("no sound tree with ") + path);
    }
    std::map<std::string, bytes> properties;
    int property = 0;
    fdt_for_each_property_offset(property, tree, node) {
        const char* name = nullptr;
        int length = 0;
        const void* value = fdt_getprop_by_offset(tree, property, &name, &length);
        properties[name] = bytes_at(value, length);
    }
    return properties;
}

uint64_t number_in(const bytes& value, size_t size) {
    if (value.size() != size) {
        throw std::runtime_error("a property has " + hex(value.size()) + " bytes, not " +
                                 hex(size));
    }
    uint64_t number = 0;
    for (const uint8_t byte : value) {
        // The first byte is the most significant: 12 34 gives 0x1234.
        number = number << 8 | byte;
    }
    return number;
}
