/* What every assembly file starts with. The default is ARMv4, so that the assembler refuses an
 * instruction which the oldest processors lack. */
#pragma once
/* clang-format off */

    .syntax unified
    .arm

/* Opens a routine. The linker script orders the sections. */
.macro routine name, section=.text
    .section \section, "ax", %progbits
    .balign 4
    .global \name
    .type   \name, %function
\name:
    .macro end_routine
        .size   \name, . - \name
        .purgem end_routine
    .endm
.endm

/* A place that other files, the linker script or a debugger refer to. */
.macro label name
    .global \name
\name:
.endm

/* One instruction that is reached only on a processor known to have it. */
.macro armv7 instruction:vararg
    .arch   armv7ve
    \instruction
    .arch   armv4
.endm

/* The run-time address of a word-aligned symbol of any section, up to 256 KiB away. Unlike a
 * literal, this reads no memory. */
.macro address_of register, symbol
    add     \register, pc, #:pc_g0_nc:(\symbol - 8)
    add     \register, \register, #:pc_g1:(\symbol - 4)
.endm
