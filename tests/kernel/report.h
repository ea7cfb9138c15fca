/* Reporting through ARM semihosting, without a stack and without writing memory. */
#pragma once
/* clang-format off */

#include "lib/assembly.h"

#define SYS_WRITEC          0x03
#define SYS_WRITE0          0x04
#define SYS_EXIT            0x18
#define APPLICATION_EXIT    0x20026

.macro semihosting operation
    mov     r0, #\operation
    svc     #0x123456
.endm

/* Changes: r0, r1. */
.macro print text
    adr     r1, .Ltext\@
    semihosting SYS_WRITE0
    b       .Lbehind_text\@
.Ltext\@:
    .asciz  "\text"
    .balign 4
.Lbehind_text\@:
.endm

/* Changes: r0 to r3, lr. */
.macro print_value name, register
    print   "\name=0x"
    mov     r2, \register
    bl      print_hex
.endm

/* The low word of the generic timer's virtual count. */
.macro read_ticks register, scratch
    armv7   mrrc p15, 1, \register, \scratch, c14
.endm

.macro report_routines
routine print_hex
    mov     r3, #8
1:  adr     r1, .Ldigits
    add     r1, r1, r2, lsr #28
    semihosting SYS_WRITEC
    mov     r2, r2, lsl #4
    subs    r3, r3, #1
    bne     1b
    mov     pc, lr
.Ldigits:
    .ascii  "0123456789abcdef"
end_routine

routine end_report
    print   "\nkernel: done\n"
    ldr     r1, =APPLICATION_EXIT
    semihosting SYS_EXIT
    b       .
end_routine
.endm
