/* The smallest boot loader: it enters an address with given registers in a given mode. Its five
 * parameters are appended to it. Placed at address 0, it is also the semihosting monitor that lets
 * a program leave user mode. */
#include "boot/processor.h"

routine _start
    b       start
    b       .
    b       supervisor_call

/* Returning with a plain branch keeps supervisor mode. Any other call hangs. */
supervisor_call:
    ldr     sp, [lr, #-4]
    ldr     r3, =0xEF123456
    cmp     sp, r3
    cmpeq   r0, #0x17
    moveq   pc, lr
    b       .
    .ltorg

start:
    adr     r5, parameters
    ldmia   r5, {r0-r4}             /* r0 to r2, the entry, and the control byte or 0 */
    cmp     r4, #0
    msrne   cpsr_c, r4
    mov     sp, #1                  /* there is no stack to rely on */
    mov     pc, r3
end_routine

parameters:
