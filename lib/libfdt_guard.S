/* The packaged libfdt is built with the stack protector. It finds the guard value through one
 * slot, which the linker fills with a link address, and both roads call libfdt before any address
 * has been fixed up. */
#include "lib/assembly.h"

/* Changes: r0, r1. */
routine prepare_libfdt
    adr     r0, __stack_chk_guard
    ldr     r1, .Lslot_distance
    str     r0, [r0, r1]
    mov     pc, lr
end_routine

/* The bytes at which a runaway string copy stops. There is no source of randomness this early. */
label __stack_chk_guard
    .byte   0x00, '\n', '\r', 0xFF
.Lslot_distance:
    .word   libfdt_guard_slot - __stack_chk_guard
