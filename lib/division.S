/* The 32-bit division routines of the ARM run-time ABI. */
#include "lib/assembly.h"

/* In: r0 = dividend, r1 = divisor. Out: r0 = quotient, r1 = remainder.
 * Changes: r2, r3. */
routine __aeabi_uidivmod
label __aeabi_uidiv
    movs    r2, r1
    beq     division_by_zero_stub
    mov     r1, r0
    mov     r0, #0
    mov     r3, #31
1:  cmp     r2, r1, lsr r3          /* shifting the remainder down cannot overflow */
    subls   r1, r1, r2, lsl r3
    mov     r0, r0, lsl #1
    orrls   r0, r0, #1
    subs    r3, r3, #1
    bpl     1b
    mov     pc, lr
end_routine

/* As above, signed: the quotient is rounded towards zero, the remainder has the dividend's sign.
 * Changes: r2, r3. */
routine __aeabi_idivmod
label __aeabi_idiv
    push    {r0, r1, r4, lr}        /* r4 only keeps the stack aligned */
    cmp     r0, #0
    rsblt   r0, r0, #0
    cmp     r1, #0
    rsblt   r1, r1, #0
    bl      __aeabi_uidivmod
    pop     {r2, r3}
    teq     r2, r3
    rsbmi   r0, r0, #0
    cmp     r2, #0
    rsblt   r1, r1, #0
    pop     {r4, pc}
end_routine

routine division_by_zero_stub
    b       report_division_by_zero
end_routine
