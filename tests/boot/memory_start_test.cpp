#include "boot/memory_start.h"

#include <gtest/gtest.h>

#include "tests/support/tree.h"

namespace {

constexpr uint32_t base = 0x88000000;

std::string cells(uint32_t address, uint32_t size) {
    return "#address-cells = <" + hex(address) + ">; #size-cells = <" + hex(size) + ">;";
}

std::string bank(const std::string& reg, const std::string& name = "memory") {
    return name + " { device_type = \"memory\"; reg = <" + reg + ">; };";
}

TEST(MemoryStart, KeepsTheBaseInsideRamAndOtherwiseTakesTheLowestBank) {
    const std::string low = "0x40000000 0x1000";
    const std::string usable =
        "memory { device_type = \"memory\"; reg = <0x40000000 0x1000>; "
        "kovra,usable-memory = ";
    const struct {
        std::string root;
        uint32_t start;
    } rows[] = {
        {cells(1, 1) + bank(low) + bank("0x80000000 0x8000001", "second"), base},
        {cells(1, 1) + bank("0x80000000 0x8000000"), 0x80000000},
        {cells(1, 1) + bank("0x90000000 0x10000000 0x80100000 0x100000"), 0x80200000},
        {cells(1, 1) + bank("0x10000000 0 0x88000000 0 0x60000000 1 0x20000000"), 0x60000000},
        {cells(1, 1) + bank("0 0x1000"), 0},
        {cells(1, 1) + bank("0xFFF00000 0x1000"), 0},
        {cells(1, 1) + bank("0x80000000 0xC0000000"), base},
        {cells(2, 2) + bank("1 0 0 0x90000000  0 0xA0000000 1 0"), 0xA0000000},
        {cells(2, 2) + bank("0 0x80000000 1 0"), base},
        {cells(2, 2) + bank("0 0x80000000 0xFFFFFFFF 0xFFFFFFFF"), base},
        {cells(2, 1) + bank("0 " + low), 0x40000000},
        {cells(1, 2) + bank("0x40000000 0 0x1000"), 0x40000000},
        {bank(low), 0x40000000},
        {"#address-cells = [00 02]; #size-cells = [00 02];" + bank(low), 0x40000000},
        {cells(3, 1) + bank("0 0 " + low), base},
        {cells(1, 0xFFFFFFFF) + bank(low), base},
        {cells(0, 1) + bank(low), base},
        {cells(1, 0) + bank(low), base},
        {cells(0, 0) + bank(low), base},
        {usable + "<0x60000000 0x1000>; };", 0x60000000},
        {usable + "<0x60000000>; };", base},
        {"memory { reg = <" + low + ">; }; cpu { device_type = \"memory2\"; reg = <0 1>; };", base},
        {"a { b {" + bank(low, "ram") + "}; }; c { device_type = \"memory\"; };", 0x40000000},
        {"device_type = \"memory\"; reg = <" + low + ">;", 0x40000000},
    };
    for (const auto& [root, start] : rows) {
        EXPECT_EQ(dt_find_memory_start(base, compile_tree(root).data()), start) << root;
    }
}

TEST(MemoryStart, KeepsTheBaseForBootDataThatIsNoUsableTree) {
    const bytes tree = tree_with_ram(0x40000000, MiB);
    bytes odd_structure = tree;
    odd_structure[11] += 1;
    const bytes tagged_list = little_endian(5, 4) + little_endian(0x54410001, 4);

    EXPECT_EQ(dt_find_memory_start(base, nullptr), base);
    EXPECT_EQ(dt_find_memory_start(base, (bytes(4, 0) + tree).data() + 4), base);
    for (const bytes& data :
         {tagged_list, odd_structure, with_first_property_length(tree, -12),
          with_first_property_length(tree, -4), with_first_property_length(tree, 0x7FFFFFF0)}) {
        EXPECT_EQ(dt_find_memory_start(base, data.data()), base);
    }
}

}  // namespace
