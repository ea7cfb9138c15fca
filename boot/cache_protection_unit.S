/* Processors with a protection unit in place of an MMU. Region 7, which takes precedence over the
 * others, is made to cover everything. Every routine is reached through cache_op_dispatch and may
 * also change r1, r2, r3, r9, r12 and the flags. */
#include "boot/layout.h"
#include "boot/processor.h"
#include "boot/registers.h"

#define REGION_ALL_MEMORY       0x3F        /* base 0, 4 GiB, enabled */
#define ONLY_REGION_7           0x80
#define REGION_7_FULL_ACCESS    0xC000

/* For a core without CTR: 4 KiB in 64 ways of 16-byte lines. */
#define ARM940T_CTR (3 << CTR_SIZE_SHIFT | 6 << CTR_ASSOCIATIVITY_SHIFT | 1 << CTR_LINE_SHIFT)

/* Changes: r0. */
routine pu_split_cache_on, .cache_on
    mov     r0, #REGION_ALL_MEMORY
    write_cp15 r0, PU_DATA_REGION_7
    write_cp15 r0, PU_CODE_REGION_7
    mov     r0, #ONLY_REGION_7
    write_cp15 r0, PU_DATA_CACHEABLE
    write_cp15 r0, PU_CODE_CACHEABLE
    write_cp15 r0, PU_BUFFERABLE
    mov     r0, #REGION_7_FULL_ACCESS
    write_cp15 r0, PU_CODE_ACCESS
    write_cp15 r0, PU_DATA_ACCESS

    mov     r0, #0
    write_cp15 r0, DSB
    write_cp15 r0, ICIALLU
    write_cp15 r0, INVALIDATE_DATA
    read_cp15 r0, SCTLR
    orr     r0, r0, #SCTLR_M | SCTLR_C | SCTLR_W | SCTLR_D
    orr     r0, r0, #SCTLR_I
    write_cp15 r0, SCTLR
    mov     r0, #0
    write_cp15 r0, ICIALLU
    write_cp15 r0, INVALIDATE_DATA
    mov     pc, lr
end_routine

/* Changes: r0. */
routine pu_split_cache_off, .cache_off
    read_cp15 r0, SCTLR
    bic     r0, r0, #SCTLR_M | SCTLR_C | SCTLR_W
    write_cp15 r0, SCTLR
    mov     r0, #0
    write_cp15 r0, DSB
    write_cp15 r0, INVALIDATE_DATA
    write_cp15 r0, ICIALLU
    mov     pc, lr
end_routine

/* Cleans line by line. The operand has the way in its top bits and the set above the line offset.
 * In: r9 = MIDR. Changes: r11. */
routine pu_split_cache_flush, .cache_flush
    tst     destination, #caches_off_bit
    bne     refresh_code

    read_cp15 r3, CTR
    cmp     r3, r9                          /* a register that does not exist reads as MIDR */
    moveq   r3, #ARM940T_CTR

    set_offset  .req r2
    line_length .req r9
    twice_ways  .req r11
    way_shift   .req r12
    extract_field r1, r3, CTR_LINE_SHIFT, CTR_LINE_MASK
    mov     line_length, #8
    mov     line_length, line_length, lsl r1

    extract_field r12, r3, CTR_ASSOCIATIVITY_SHIFT, CTR_ASSOCIATIVITY_MASK
    extract_field r1, r3, CTR_SIZE_SHIFT, CTR_WIDE_SIZE_MASK
    mov     set_offset, #0x200
    mov     set_offset, set_offset, lsl r1
    mov     set_offset, set_offset, lsr r12 /* the size of a way */

    extract_field r1, r3, CTR_MULTIPLIER_SHIFT, 1
    add     twice_ways, r1, #2
    mov     twice_ways, twice_ways, lsl r12
    add     r12, r12, r1                    /* the bits of a way's number */
    rsb     way_shift, r12, #32
    cmp     twice_ways, #3                  /* a way and a half is how CTR says "no cache" */
    beq     3f

1:  subs    set_offset, set_offset, line_length
    bcc     3f
    mov     r1, twice_ways, lsr #1
2:  subs    r1, r1, #1
    orr     r3, set_offset, r1, lsl way_shift
    write_cp15 r3, CLEAN_INVALIDATE_INDEX
    bne     2b
    b       1b

3:  mov     r1, #0
    write_cp15 r1, INVALIDATE_DATA
    b       refresh_code
end_routine

/* Changes: r0. */
routine pu_unified_cache_on, .cache_on
    mov     r0, #REGION_ALL_MEMORY
    write_cp15 r0, PU_DATA_REGION_7
    mov     r0, #ONLY_REGION_7
    write_cp15 r0, PU_DATA_CACHEABLE
    write_cp15 r0, PU_BUFFERABLE
    mov     r0, #REGION_7_FULL_ACCESS
    write_cp15 r0, PU_DATA_ACCESS

    mov     r0, #0
    write_cp15 r0, INVALIDATE_UNIFIED
    read_cp15 r0, SCTLR
    orr     r0, r0, #SCTLR_M | SCTLR_C | SCTLR_W
    write_cp15 r0, SCTLR
    mov     r0, #0
    write_cp15 r0, INVALIDATE_UNIFIED
    mov     pc, lr
end_routine

/* Changes: r0. */
routine pu_unified_cache_off, .cache_off
    read_cp15 r0, SCTLR
    bic     r0, r0, #SCTLR_M | SCTLR_C | SCTLR_W
    write_cp15 r0, SCTLR
    mov     r0, #0
    write_cp15 r0, INVALIDATE_UNIFIED
    mov     pc, lr
end_routine

/* The cache is write-through, so there is nothing to clean. */
routine pu_unified_cache_flush, .cache_flush
    tst     destination, #caches_off_bit
    movne   pc, lr
    mov     r1, #0
    write_cp15 r1, INVALIDATE_UNIFIED
    mov     pc, lr
end_routine
