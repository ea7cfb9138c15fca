/* The registers that live from the entry to the kernel. Every cache operation preserves them. */
#pragma once
/* clang-format off */

destination         .req r4     /* the kernel's first byte, with caches_off_bit */
machine_number      .req r7
boot_data_pointer   .req r8
