/* The image's layout, and the rules that it has to keep. This file goes through the preprocessor.
 *
 * The image is linked at 0, so an address is also a file offset and a distance from the load
 * address. link_base is something else only for the trial link that looks for absolute addresses. */
#include "boot/layout.h"

#define NO_OPERATION 0x0000A0E1 /* mov r0, r0, as the linker wants a fill pattern written */
#define DEFINE_OFFSET(symbol) symbol##_offset = ABSOLUTE(symbol) - link_base
#define SIZE(start, end) (ABSOLUTE(end) - ABSOLUTE(start))

ENTRY(boot_header)

/* libfdt's stack protector. */
__stack_chk_fail = report_stack_corruption;

SECTIONS {
    . = link_base;
    .header : { *(.header) }

    .text : {
        *(.head)
        *(.caches_enable)
        *(.cache_on)

        /* One unbroken run, which uefi_reentry writes back from the data cache. */
        *(.cache_op_dispatch)
        *(.caches_disable)
        *(.cache_off)
        *(.caches_clean_range)
        *(.cache_flush)
        cache_flush_end = .;
        *(.kernel_entry_vectors)
        *(.enter_kernel)
        *(.hyp_disable)
        *(.uefi_reentry)

        *(.hyp_stub)
        *(.text .text.*)
        . = ALIGN(4);
        code_end = .;
    } = NO_OPERATION

    .rodata : {
        *(.extension_table)
        *(SORT_BY_ALIGNMENT(.rodata) SORT_BY_ALIGNMENT(.rodata.*))
        rodata_end = .;
        *(.payload)
    }

    .data ALIGN(SECTION_ALIGNMENT) : {
        data_start = .;
        *(.data.rel*.global_pointer_table)
        pointer_table_end = .;
        libfdt_guard_slot = .;
        *(.got)
        libfdt_guard_slot_end = .;
        *(.got.plt .igot.plt)
        *(.data .data.*)
        . = ALIGN(FILE_ALIGNMENT);
        image_end = .;
    }

    .bss (NOLOAD) : {
        zero_fill_area = .;
        *(.bss.heap_end)
        *(.bss.heap_start)
        . = ALIGN(16);
        *(.bss.crc32_table)
        *(.bss.heap_live_count)
        *(.bss.heap_cursor)
        zero_fill_variables_end = .;
        *(.bss .bss.* COMMON)
        zero_fill_end = .;

        loader_stack = .;
        . += LOADER_STACK_SIZE;
        stack_top = .;
        loader_heap = .;
        . += LOADER_HEAP_SIZE;
        loader_heap_end = .;
    }

    .constructors : { *(.preinit_array* .init_array* .fini_array* .ctors* .dtors*) }

    /DISCARD/ : { *(.ARM.exidx* .ARM.extab* .note* .comment) }
}

DEFINE_OFFSET(layout_constants);
DEFINE_OFFSET(uefi_image_entry);
DEFINE_OFFSET(extension_table);
DEFINE_OFFSET(size_word);
DEFINE_OFFSET(data_start);
DEFINE_OFFSET(global_pointer_table);
DEFINE_OFFSET(pointer_table_end);
DEFINE_OFFSET(image_end);
DEFINE_OFFSET(zero_fill_area);
DEFINE_OFFSET(zero_fill_end);

text_size = SIZE(loader_head, data_start);
data_file_size = SIZE(data_start, image_end);
/* It covers the heap, so that under UEFI all that the loader writes belongs to the image. */
data_virtual_size = ALIGN(SIZE(data_start, loader_heap_end), FILE_ALIGNMENT);
image_virtual_size = data_start_offset + data_virtual_size;
uefi_max_kernel_size = UEFI_MAX_KERNEL_SIZE;

#define LIES_IN(symbol, start, end) \
    (ABSOLUTE(start) <= ABSOLUTE(symbol) && ABSOLUTE(symbol) < ABSOLUTE(end))
#define ON_ROUTINE(name) \
    ASSERT(LIES_IN(name, layout_constants, cache_op_dispatch), \
           "layout: an enable routine does not lie between loader_head and cache_op_dispatch")
#define OFF_ROUTINE(name) \
    ASSERT(LIES_IN(name, caches_disable, caches_clean_range), \
           "layout: a disable routine does not follow caches_disable")
#define FLUSH_ROUTINE(name) \
    ASSERT(LIES_IN(name, caches_clean_range, cache_flush_end), \
           "layout: a clean routine does not follow caches_clean_range")

ASSERT(SIZE(link_base, boot_header) == 0 && SIZE(boot_header, pe_header) == 64,
       "layout: boot_header is not the first 64 bytes")
ASSERT(SIZE(link_base, loader_head) == HEADERS_SIZE,
       "layout: loader_head does not begin the code, directly behind the headers")
ASSERT(LIES_IN(placement_check, loader_head, placement_done) &&
       LIES_IN(placement_done, placement_check, layout_constants) &&
       SIZE(layout_constants, caches_enable) >= 9 * 4,
       "layout: loader_head, placement_check, placement_done and layout_constants are out of order")

ON_ROUTINE(caches_enable) ON_ROUTINE(build_flat_page_table) ON_ROUTINE(mmu_turn_on)
ON_ROUTINE(v4_cache_on) ON_ROUTINE(v6_cache_on) ON_ROUTINE(v7_cache_on)
ON_ROUTINE(faraday_cache_on) ON_ROUTINE(pu_split_cache_on) ON_ROUTINE(pu_unified_cache_on)
OFF_ROUTINE(v4_cache_off) OFF_ROUTINE(v7_cache_off)
OFF_ROUTINE(pu_split_cache_off) OFF_ROUTINE(pu_unified_cache_off)
FLUSH_ROUTINE(v4_cache_flush) FLUSH_ROUTINE(v5tej_cache_flush) FLUSH_ROUTINE(v6_cache_flush)
FLUSH_ROUTINE(v7_cache_flush) FLUSH_ROUTINE(faraday_cache_flush) FLUSH_ROUTINE(refresh_code)
FLUSH_ROUTINE(pu_split_cache_flush) FLUSH_ROUTINE(pu_unified_cache_flush)

ASSERT(LIES_IN(processor_cache_table, cache_op_dispatch, caches_disable) &&
       LIES_IN(hyp_kernel_entry_vectors, cache_flush_end, enter_kernel) &&
       LIES_IN(hyp_disable_and_enter, enter_kernel, uefi_reentry),
       "layout: the code from cache_op_dispatch to uefi_reentry is out of order")
ASSERT(LIES_IN(hyp_mode_init, uefi_reentry_end, code_end) &&
       LIES_IN(run_decompression, uefi_reentry_end, code_end),
       "layout: the HYP stub and the compiled code do not follow uefi_reentry")
ASSERT(ABSOLUTE(hyp_vectors) % 32 == 0 && ABSOLUTE(hyp_kernel_entry_vectors) % 32 == 0,
       "layout: a HYP vector table is not aligned to 32 bytes")
ASSERT(SIZE(placement_done, cache_flush_end) <= RELOCATION_GAP,
       "layout: the relocation copy could overwrite the code that cleans it")

ASSERT(SIZE(code_end, extension_table) == 0,
       "layout: extension_table does not begin the read-only data, directly behind the code")
ASSERT(SIZE(rodata_end, payload_start) == 0,
       "layout: the payload does not follow the read-only data directly")
ASSERT(SIZE(data_start, global_pointer_table) == 0 && SIZE(data_start, pointer_table_end) == 8 * 4,
       "layout: .data does not begin with the eight words of global_pointer_table")
ASSERT(SIZE(libfdt_guard_slot, libfdt_guard_slot_end) == 4,
       "layout: something other than libfdt's guard is reached through an absolute address")
ASSERT(SIZE(image_end, zero_fill_area) == 0 &&
       SIZE(zero_fill_area, zero_fill_variables_end) == ZERO_FILL_SIZE &&
       SIZE(zero_fill_variables_end, zero_fill_end) == 0,
       "layout: zero_fill_area is not exactly its five variables, directly behind the image")
ASSERT(SIZEOF(.constructors) == 0, "layout: nothing would run a static constructor")
