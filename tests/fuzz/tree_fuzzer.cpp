// The boot tree, through the memory-start finder and the final tree. libfdt is not instrumented,
// so both trees end at a page that cannot be touched.
#include <sys/mman.h>

#include "boot/memory_start.h"
#include "efi/final_tree.h"
#include "lib/device_tree.h"
#include "tests/fakes/firmware.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/tree.h"

namespace {

uint8_t* fenced_area() {
    constexpr size_t fence = 64 * KiB;
    auto* area = static_cast<uint8_t*>(mmap(nullptr, final_tree_capacity + 2 * fence, PROT_NONE,
                                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(area + fence, final_tree_capacity, PROT_READ | PROT_WRITE);
    return area + fence;
}

}  // namespace

std::vector<bytes> seeds() {
    return {
        tree_with_ram(0x40000000, MiB),
        compile_tree(
            "#address-cells = <2>; #size-cells = <2>; chosen { bootargs = \"a\"; };"
            "a { m { device_type = \"memory\"; kovra,usable-memory = <0 1 2 3 4 5 6 7>; }; };"
            "aliases { chosen = \"/a\"; };",
            "/memreserve/ 0x1000 0x1000;"),
    };
}

void try_input(const bytes& input) {
    static uint8_t* const source_area = fenced_area();
    static uint8_t* const final_tree = fenced_area();
    if (input.size() < sizeof(fdt_header)) {
        return;
    }
    // A boot loader gives no size but the tree's own, so that one has to be true.
    const size_t size = input.size() & ~size_t{7};
    uint8_t* source = source_area + final_tree_capacity - size;
    memcpy(source, input.data(), size);
    fdt_set_totalsize(source, std::min<size_t>(fdt_totalsize(source), size));

    constexpr uint32_t base = 0x88000000;
    expect(dt_find_memory_start(base, source) % (2 * MiB) == 0,
           "RAM starts at a multiple of 2 MiB");

    const fake_firmware firmware;
    if (build_final_tree(final_tree, {source, 0, "command line", 0x1000, 0x1000})) {
        auto* map = pointer_to<EFI_MEMORY_DESCRIPTOR>(0x12345678);
        UINTN number = 48;
        expect(fdt_check_header(final_tree) == 0 && tree_structure_advances(final_tree),
               "the final tree can be walked");
        expect(fdt_num_mem_rsv(final_tree) == 0, "no reservation is left");
        expect(write_memory_map_properties(final_tree,
                                           {&map, &number, &number, &number, &number, &number}),
               "the final tree has its properties");
    }
}
