/* Processors with a protection unit in place of an MMU. Region 7, which takes precedence over the
 * others, is made to cover everything. Every routine is reached through cache_op_dispatch and may
 * also change r1, r2, r3, r9, r12 and the flags. */
#include "boot/layout.h"
#include "boot/processor.h"
#include "boot/registers.h"

#define REGION_ALL_MEMORY       0x3F        /* base 0, 4 GiB, enabled */
#define ONLY_REGION_7           0x80
#define REGION_7_FULL_ACCESS    0xC000

/* The operand of CLEAN_INVALIDATE_INDEX. */
#define INDEX_SHIFT             26
#define LAST_INDEX              63
#define SEGMENT_SHIFT           5
#define LAST_SEGMENT            7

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

routine pu_split_cache_flush, .cache_flush
    tst     destination, #caches_off_bit
    movne   pc, lr
    mov     r1, #LAST_SEGMENT << SEGMENT_SHIFT
1:  orr     r3, r1, #LAST_INDEX << INDEX_SHIFT
2:  write_cp15 r3, CLEAN_INVALIDATE_INDEX
    subs    r3, r3, #1 << INDEX_SHIFT
    bcs     2b
    subs    r1, r1, #1 << SEGMENT_SHIFT
    bcs     1b

    mov     r1, #0
    write_cp15 r1, INVALIDATE_DATA
    write_cp15 r1, ICIALLU
    write_cp15 r1, DSB
    mov     pc, lr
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
