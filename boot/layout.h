/* The constants of the image's layout, shared by the assembly, the linker script and the C++. */
#pragma once

#define BOOT_MAGIC 0x016F2818

/* The PE view of the file. */
#define HEADERS_SIZE 0x1000
#define SECTION_ALIGNMENT 0x1000
#define FILE_ALIGNMENT 0x200

/* Behind the image end. */
#define ZERO_FILL_SIZE 0x418
#define LOADER_STACK_SIZE 0x1000
#define LOADER_HEAP_SIZE 0x10000

/* The kernel lies KERNEL_OFFSET above the start of RAM, and flat_page_table directly below it.
 * Without a tree, RAM is taken to start at the multiple of RAM_GRANULE below the loader. */
#define RAM_GRANULE 0x08000000
#define RAM_START_ALIGNMENT 0x200000
#define KERNEL_OFFSET 0x8000
#define PAGE_TABLE_SIZE 0x4000

/* A destination less than this far behind zero_fill_area keeps the caches off until the loader is
 * in its final place, because the page table might land on the loader. */
#define CACHE_DEFERRAL_MARGIN (PAGE_TABLE_SIZE + 0x100000 - 8)

/* The relocation copy begins more than RELOCATION_GAP bytes behind the kernel's end. The code
 * that makes the copy and cleans it has to fit into that gap. */
#define RELOCATION_GAP 0x800
#define RELOCATION_ALIGNMENT 0x100

/* What the UEFI application reserves for the kernel, relative to a 2 MiB boundary. */
#define UEFI_RESERVE_OFFSET 0x3000
#define UEFI_RESERVE_SIZE 0x2000000
#define UEFI_MAX_KERNEL_SIZE (UEFI_RESERVE_OFFSET + UEFI_RESERVE_SIZE - KERNEL_OFFSET)

/* Bit 0 of the register that holds the destination: this loader has not turned the caches on. */
#define caches_off_bit 1
