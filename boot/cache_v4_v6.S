/* Processors with an MMU, before the CPUID scheme. Every routine is reached through
 * cache_op_dispatch and may also change what that has changed: r1, r2, r3, r9, r12 and the flags.
 * The flush routines work on the whole cache. */
#include "boot/layout.h"
#include "boot/page_table.h"
#include "boot/processor.h"
#include "boot/registers.h"

/* Changes: r0, r6, r10, lr. */
routine v6_cache_on, .cache_on
    read_cp15 r0, SCTLR
    bic     r0, r0, #SCTLR_A
    orr     r0, r0, #SCTLR_U
    write_cp15 r0, SCTLR
    b       v4_cache_on
end_routine

/* Changes: r0, r6, r10, lr. */
routine v4_cache_on, .cache_on
    mov     r12, lr
    mov     r6, #V4_CACHED_SECTION
    bl      build_flat_page_table
    mov     r2, #0
    write_cp15 r2, DSB
    write_cp15 r2, TLBIALL
    read_cp15 r0, SCTLR
    orr     r0, r0, #SCTLR_I | SCTLR_RR
    orr     r0, r0, #SCTLR_P | SCTLR_D
    bl      mmu_turn_on
    write_cp15 r2, TLBIALL
    mov     pc, r12
end_routine

/* Changes: r0, r6, r10, lr. */
routine faraday_cache_on, .cache_on
    mov     r12, lr
    mov     r6, #V4_CACHED_SECTION
    bl      build_flat_page_table
    mov     r2, #0
    write_cp15 r2, INVALIDATE_BOTH
    write_cp15 r2, DSB
    write_cp15 r2, TLBIALL
    read_cp15 r0, SCTLR
    orr     r0, r0, #SCTLR_I
    bl      mmu_turn_on
    write_cp15 r2, TLBIALL
    mov     pc, r12
end_routine

/* Turns the MMU and the data cache off; the instruction cache keeps its state.
 * Changes: r0. */
routine v4_cache_off, .cache_off
    read_cp15 r0, SCTLR
    bic     r0, r0, #SCTLR_M | SCTLR_C | SCTLR_W
    write_cp15 r0, SCTLR
    mov     r0, #0
    write_cp15 r0, INVALIDATE_BOTH
    write_cp15 r0, TLBIALL
    mov     pc, lr
end_routine

/* These processors have no common operation that cleans the data cache. Reading twice its size
 * displaces every line, and the dirty ones are written back as they go.
 * In: r9 = MIDR. Changes: r11. */
routine v4_cache_flush, .cache_flush
    tst     destination, #caches_off_bit
    bne     refresh_code

    read_length .req r2
    line_length .req r11
    mov     read_length, #0x10000
    mov     line_length, #32
    read_cp15 r3, CTR
    cmp     r3, r9                          /* a register that does not exist reads as MIDR */
    beq     1f
    extract_field r1, r3, CTR_SIZE_SHIFT, CTR_SIZE_MASK
    mov     read_length, #0x400
    mov     read_length, read_length, lsl r1
    tst     r3, #1 << CTR_MULTIPLIER_SHIFT
    addne   read_length, read_length, read_length, lsr #1
    extract_field r1, r3, CTR_LINE_SHIFT, CTR_LINE_MASK
    mov     line_length, #8
    mov     line_length, line_length, lsl r1

1:  adr     r1, v4_cache_flush
    bic     r1, r1, #63
    add     r2, r1, read_length
2:  ldr     r3, [r1], line_length
    cmp     r1, r2
    bne     2b

    mov     r1, #0
    write_cp15 r1, ICIALLU
    write_cp15 r1, INVALIDATE_DATA
    write_cp15 r1, DSB
    mov     pc, lr
end_routine

routine v5tej_cache_flush, .cache_flush
    tst     destination, #caches_off_bit
    bne     refresh_code
1:  read_cp15 APSR_nzcv, TEST_CLEAN_INVALIDATE
    bne     1b
    b       refresh_code
end_routine

routine v6_cache_flush, .cache_flush
    mov     r1, #0
    tst     destination, #caches_off_bit
    write_cp15 r1, CLEAN_INVALIDATE_DATA, eq
    write_cp15 r1, ICIALLU
    write_cp15 r1, CLEAN_INVALIDATE_UNIFIED, eq
    write_cp15 r1, DSB
    mov     pc, lr
end_routine

routine faraday_cache_flush, .cache_flush
    mov     r1, #0
    tst     destination, #caches_off_bit
    write_cp15 r1, CLEAN_INVALIDATE_DATA, eq
    b       refresh_code
end_routine

/* How a flush ends, and all that it does with caches_off_bit set: the boot loader may have left
 * the instruction cache on, and the relocation copy may lie over code that has already run. */
routine refresh_code, .cache_flush
    mov     r1, #0
    write_cp15 r1, ICIALLU
    write_cp15 r1, DSB
    mov     pc, lr
end_routine
