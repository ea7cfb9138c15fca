#include "lib/device_tree.h"

namespace {

// libfdt adds the length to its offset unchecked, so a negative one moves the walk back.
bool property_length_is_negative(const void* tree, int offset) {
    const auto* length = static_cast<const fdt32_t*>(
        fdt_offset_ptr(tree, offset + static_cast<int>(FDT_TAGSIZE), sizeof(fdt32_t)));
    return length != nullptr && static_cast<int32_t>(fdt32_ld(length)) < 0;
}

}  // namespace

bool tree_structure_advances(const void* tree) {
    if (fdt_off_dt_struct(tree) % 4 != 0 || fdt_off_mem_rsvmap(tree) % 4 != 0) {
        return false;
    }
    for (int offset = 0, next = 0;; offset = next) {
        const uint32_t tag = fdt_next_tag(tree, offset, &next);
        if (tag == FDT_END) {
            return true;
        }
        if (tag == FDT_PROP && property_length_is_negative(tree, offset)) {
            return false;
        }
    }
}
