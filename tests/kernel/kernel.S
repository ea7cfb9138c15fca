/* The test kernel. It reports the state in which it was entered through semihosting and ends the
 * emulator. It runs at any address on any processor, and writes no memory, so that every byte of
 * it can be compared afterwards. */
#include "boot/processor.h"
#include "tests/kernel/report.h"

#define ID_PFR1_TIMER   0x000F0000
#define MIDR_CPUID      0x000F0000

/* Prints one of two texts, by the Z flag. */
.macro print_either if_equal, otherwise
    bne     .Lotherwise\@
    print   "\if_equal"
    b       .Ldone\@
.Lotherwise\@:
    print   "\otherwise"
.Ldone\@:
.endm

routine _start
    mov     r4, r0
    mov     r5, r1
    mov     r6, r2
    mrs     r7, cpsr

    /* The generic timer, where there is one, says how long the boot took. */
    mov     r8, #0
    read_cp15 r0, MIDR
    mvn     r0, r0
    tst     r0, #MIDR_CPUID
    bne     1f
    read_cp15 r0, ID_PFR1
    tst     r0, #ID_PFR1_TIMER
    beq     1f
    read_ticks r8, r0

1:  read_cp15 r9, SCTLR
    mov     r10, r9
    test_hyp_mode cpsr, r0
    bne     1f
    read_cp15 r10, HSCTLR

1:  adr     r11, _start
    print_value "kernel: address", r11
    print_value " r0", r4
    print_value " r1", r5
    print_value " r2", r6
    print_value "\nkernel: cpsr", r7
    print_value " sctlr", r9
    print_value " control", r10         /* that of the current mode: HSCTLR in HYP mode */
    print_value " ticks", r8

    print   "\nkernel: "
    and     r11, r7, #MODE_MASK
    cmp     r11, #MODE_HYP
    print_either "HYP", ""
    cmp     r11, #MODE_SVC
    print_either "SVC", ""
    tst     r10, #SCTLR_M
    print_either " mode, MMU off", " mode, MMU on"
    tst     r10, #SCTLR_C
    print_either ", data cache off", ", data cache on"
    tst     r10, #SCTLR_I
    print_either ", instruction cache off", ", instruction cache on"
    b       end_report
end_routine

    report_routines
