/* flat_page_table: 4096 sections of 1 MiB, each mapped to itself. */
#include "boot/layout.h"
#include "boot/page_table.h"
#include "boot/processor.h"
#include "boot/registers.h"

/* Nobody has told the loader how much RAM there is, so this much from its start is cached. */
#define WINDOW_SIZE         0x10000000
#define WINDOW_SHIFT        18
#define TABLE_SHIFT         14

/* In: r4 = destination, r6 = attribute bits of the cacheable entries. Out: r3 = the table.
 * Changes: r0, r1, r2, r9, r10. */
routine build_flat_page_table, .cache_on
    sub     r3, destination, #PAGE_TABLE_SIZE
    mov     r3, r3, lsr #TABLE_SHIFT
    mov     r3, r3, lsl #TABLE_SHIFT
    mov     r9, r3, lsr #WINDOW_SHIFT
    mov     r9, r9, lsl #WINDOW_SHIFT
    adds    r10, r9, #WINDOW_SIZE
    mvncs   r10, #0                         /* cut at the top of the address space */

    mov     r0, r3
    mov     r1, #0
1:  cmp     r1, r9
    cmphs   r10, r1
    orr     r2, r1, #SECTION_FULL_ACCESS
    orrhi   r2, r2, r6
    orrls   r2, r2, #SECTION_TYPE | SECTION_BIT_4
    str     r2, [r0], #4
    adds    r1, r1, #1 << SECTION_SHIFT
    bcc     1b

    /* The loader's code may lie outside the window, where ARMv7 would refuse to execute it. It
     * reaches from placement_check, which may be in the section before this one, into the next. */
    address_of r0, placement_check
    mov     r0, r0, lsr #SECTION_SHIFT
    adr     r9, build_flat_page_table
    adds    r1, r9, #1 << SECTION_SHIFT
    movcc   r9, r1                          /* the last section has no next one */
1:  orr     r2, r6, r0, lsl #SECTION_SHIFT
    orr     r2, r2, #SECTION_FULL_ACCESS
    str     r2, [r3, r0, lsl #2]
    add     r0, r0, #1
    cmp     r0, r9, lsr #SECTION_SHIFT
    bls     1b
    mov     pc, lr
end_routine

/* In: r0 = SCTLR as the caller wants it, r3 = the table. Out: r0 = SCTLR as read back.
 * Changes: r1. */
routine mmu_turn_on, .cache_on
    orr     r0, r0, #SCTLR_M | SCTLR_C | SCTLR_W
    write_cp15 r3, TTBR0
    mvn     r1, #0                          /* every domain is a manager */
    write_cp15 r1, DACR

    /* The switch happens within one cache line, and the return address depends on the value read
     * back, so that the return cannot overtake it. */
    .balign 32
    write_cp15 r0, SCTLR
    read_cp15 r0, SCTLR
    sub     pc, lr, r0, lsr #32
end_routine
