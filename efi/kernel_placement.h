#pragma once

#include "efi/uefi/base.h"

struct kernel_placement {
    uint32_t image_addr;    // the kernel's destination
    uint32_t image_size;    // always 0: the kernel has no allocation besides the reservation
    uint32_t reserve_addr;  // holds flat_page_table and the kernel
    uint32_t reserve_size;
};

// Claims the memory into which the entry code will decompress the kernel when nothing can be
// allocated any more. A failure leaves the placement untouched.
[[nodiscard]] EFI_STATUS reserve_kernel_memory(kernel_placement& placement);
