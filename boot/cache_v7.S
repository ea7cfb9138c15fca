/* Processors of the CPUID scheme, with or without an MMU. Some of them are ARMv6 and have no
 * barrier instructions, so the barriers here are the CP15 operations. Every routine is reached
 * through cache_op_dispatch and may also change r1, r2, r3, r9, r12 and the flags. */
#include "boot/layout.h"
#include "boot/page_table.h"
#include "boot/processor.h"
#include "boot/registers.h"

#define ID_MMFR1_WHOLE_CACHE    0x000F0000
#define CTR_DMINLINE_SHIFT      16
#define CTR_DMINLINE_MASK       0xF
#define TTBCR_N                 7
#define TTBCR_PD0               (1 << 4)
#define TTBCR_EAE               (1 << 31)
#define DACR_DOMAIN_0_CLIENT    0xFFFFFFFD  /* only a client domain honours execute-never */

/* Without an MMU, only the caches come on.
 * Changes: r0, r6, r10, r11, lr. */
routine v7_cache_on, .cache_on
    enable_cp15_barriers r0, SCTLR
    mov     r12, lr
    read_cp15 r11, ID_MMFR0
    tst     r11, #ID_MMFR0_VMSA
    mov     r6, #V7_CACHED_SECTION
    blne    build_flat_page_table

    tst     r11, #ID_MMFR0_VMSA             /* from here on "ne" means: there is an MMU */
    mov     r2, #0
    write_cp15 r2, DSB
    beq     1f
    write_cp15 r2, TLBIALL

1:  read_cp15 r0, SCTLR
    bic     r0, r0, #SCTLR_TRE
    bic     r0, r0, #SCTLR_A
    orr     r0, r0, #SCTLR_I | SCTLR_RR
    orr     r0, r0, #SCTLR_C | SCTLR_W | SCTLR_P | SCTLR_CP15BEN
    orr     r0, r0, #SCTLR_U
    beq     2f

    orr     r0, r0, #SCTLR_M
    read_cp15 r6, TTBCR
    bic     r6, r6, #TTBCR_EAE | TTBCR_PD0 | TTBCR_N
    write_cp15 r3, TTBR0
    mov     r1, #DACR_DOMAIN_0_CLIENT
    write_cp15 r1, DACR
    write_cp15 r6, TTBCR

2:  write_cp15 r2, ISB
    write_cp15 r0, SCTLR
    read_cp15 r0, SCTLR
    write_cp15 r2, ISB
    mov     pc, r12
end_routine

/* Turns the MMU and the data cache off; the instruction cache keeps its state.
 * Changes: r0. */
routine v7_cache_off, .cache_off
    read_cp15 r0, SCTLR
    bic     r0, r0, #SCTLR_M | SCTLR_C
    write_cp15 r0, SCTLR
    read_cp15 r0, ID_MMFR0
    tst     r0, #ID_MMFR0_VMSA
    mov     r0, #0
    beq     1f
    write_cp15 r0, TLBIALL
1:  write_cp15 r0, BPIALL
    write_cp15 r0, DSB
    write_cp15 r0, ISB
    mov     pc, lr
end_routine

/* In: r0 = start, r11 = end (exclusive).
 * Changes: r0, r10, r11. */
routine v7_cache_flush, .cache_flush
    enable_cp15_barriers r1, SCTLR
    mov     r10, #0
    tst     destination, #caches_off_bit
    bne     3f
    read_cp15 r1, ID_MMFR1
    tst     r1, #ID_MMFR1_WHOLE_CACHE
    beq     1f
    write_cp15 r10, CLEAN_INVALIDATE_DATA
    b       3f

1:  read_cp15 r1, CTR
    extract_field r2, r1, CTR_DMINLINE_SHIFT, CTR_DMINLINE_MASK
    mov     r1, #4
    mov     r2, r1, lsl r2                  /* the line length */
    sub     r1, r2, #1
    bic     r0, r0, r1
    sub     r11, r11, #1
    bic     r11, r11, r1                    /* the last line; the one behind it may not exist */
    cmp     r0, r11
    bhi     3f
2:  write_cp15 r0, DCCIMVAC
    cmp     r0, r11
    add     r0, r0, r2
    bne     2b

3:  write_cp15 r10, DSB
    write_cp15 r10, ICIALLU
    write_cp15 r10, DSB
    write_cp15 r10, ISB
    mov     pc, lr
end_routine
