/* The three cache operations, and the choice of their routines by the processor's main ID.
 * None uses the stack, and each routine returns straight to the operation's caller. */
#include "boot/processor.h"

/* A row of processor_cache_table. */
#define ROW_ID          0
#define ROW_MASK        4
#define ROW_ENABLE      8
#define ROW_DISABLE     12
#define ROW_CLEAN       16
#define ROW_SIZE        20

/* Turns the caches on, and the MMU with flat_page_table below the destination.
 * In: r4 = destination. Preserves: r4, r5, r7, r8, sp. */
routine caches_enable, .caches_enable
    mov     r3, #ROW_ENABLE
    b       cache_op_dispatch
end_routine

/* Turns the MMU and the data cache off. Some families discard what the data cache holds, so
 * caches_clean_range comes first. Preserves: r4 to r8, r10, r11, sp. */
routine caches_disable, .caches_disable
    mov     r3, #ROW_DISABLE
    b       cache_op_dispatch
end_routine

/* Writes at least [r0, r1) back to memory and invalidates the instruction cache.
 * In: caches_off_bit in r4. Preserves: r4 to r8, sp. */
routine caches_clean_range, .caches_clean_range
    mov     r3, #ROW_CLEAN
    mov     r11, r1
    b       cache_op_dispatch
end_routine

/* Jumps to the slot at offset r3 of the first row that matches.
 * Leaves: r9 = MIDR, r12 = the row, r2 = its mask, r1 = MIDR XOR its id. */
routine cache_op_dispatch, .cache_op_dispatch
    read_cp15 r9, MIDR
    adr     r12, processor_cache_table
1:  ldr     r1, [r12, #ROW_ID]
    ldr     r2, [r12, #ROW_MASK]
    eor     r1, r1, r9
    tst     r1, r2
    addeq   pc, r12, r3
    add     r12, r12, #ROW_SIZE
    b       1b
end_routine

.macro row id, mask, enable, disable, clean
    .word   \id, \mask
    .irp    slot, \enable, \disable, \clean
    .ifc    \slot, none
    mov     pc, lr
    .else
    b       \slot
    .endif
    .endr
.endm

/* MIDR: implementer (8 bits), variant (4), architecture (4), part number (12), revision (4). */
routine processor_cache_table, .cache_op_dispatch
    /* Named parts. */
    row 0x41000000, 0xFF00F000, none, none, none
    row 0x41007000, 0xFFF8FE00, none, none, none
    row 0x41807200, 0xFFFFFF00, v4_cache_on, v4_cache_off, none
    row 0x41007400, 0xFF00FF00, pu_unified_cache_on, pu_unified_cache_off, pu_unified_cache_flush
    row 0x41009400, 0xFF00FF00, pu_split_cache_on, pu_split_cache_off, pu_split_cache_flush
    row 0x41069260, 0xFF0FFFF0, v4_cache_on, v4_cache_off, v5tej_cache_flush
    row 0x00007000, 0x0000F000, none, none, none
    row 0x4401A100, 0xFFFFFFE0, v4_cache_on, v4_cache_off, v4_cache_flush
    row 0x6901B110, 0xFFFFFFF0, v4_cache_on, v4_cache_off, v4_cache_flush
    row 0x56056900, 0xFFFFFF00, v4_cache_on, v4_cache_off, v4_cache_flush
    row 0x56158000, 0xFFFFF000, v4_cache_on, v4_cache_off, v5tej_cache_flush
    row 0x56050000, 0xFF0F0000, v4_cache_on, v4_cache_off, v5tej_cache_flush
    row 0x66015261, 0xFF01FFF1, faraday_cache_on, v4_cache_off, faraday_cache_flush

    /* By architecture: ARMv4T, ARMv5TE, ARMv5TEJ, ARMv6, and the CPUID scheme. */
    row 0x00020000, 0x000F0000, v4_cache_on, v4_cache_off, v4_cache_flush
    row 0x00050000, 0x000F0000, v4_cache_on, v4_cache_off, v4_cache_flush
    row 0x00060000, 0x000F0000, v4_cache_on, v4_cache_off, v5tej_cache_flush
    row 0x0007B000, 0x000FF000, v6_cache_on, v4_cache_off, v6_cache_flush
    row 0x000F0000, 0x000F0000, v7_cache_on, v7_cache_off, v7_cache_flush

    /* Matches every processor, and so ends the search. */
    row 0x00000000, 0x00000000, none, none, none
end_routine
