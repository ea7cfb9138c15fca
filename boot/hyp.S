/* A kernel whose image was started in HYP mode is entered in HYP mode, while the loader runs in
 * supervisor mode. This stub keeps the way back open. Only processors with the virtualisation
 * extensions get past the first test of hyp_mode_init. */
#include "boot/processor.h"

/* The HYP calls: r0 = operation, r1 = argument. */
#define HYP_SET_VECTORS     0
#define HYP_BRANCH          1
#define HYP_BAD_CALL        0x0BADCA11

#define HDCR_HPMN           0x1F
#define ID_PFR1_GIC         0xF0000000
#define ICC_HSRE_SRE        (1 << 0)
#define ICC_HSRE_ENABLE     (1 << 3)

/* An exception that is not expected stops the processor at its own entry. */
.macro vector_table name, section, hvc_in_hyp_mode, hyp_trap
    .section \section, "ax", %progbits
    .balign 32
routine \name, \section
    b       .                   /* not used */
    b       .                   /* undefined instruction */
    b       \hvc_in_hyp_mode
    b       .                   /* prefetch abort */
    b       .                   /* data abort */
    b       \hyp_trap
    b       .                   /* IRQ */
    b       .                   /* FIQ */
end_routine
.endm

/* In HYP mode, traps and virtualises nothing and installs hyp_vectors. In any other mode, user mode
 * included, does nothing. Needs no stack.
 * Changes: r4, r7. */
routine hyp_mode_init, .hyp_stub
    test_hyp_mode cpsr, r4
    movne   pc, lr

    adr     r7, hyp_vectors
    write_cp15 r7, HVBAR
    mov     r7, #0
    write_cp15 r7, HCR
    write_cp15 r7, HCPTR
    write_cp15 r7, HSTR
    write_cp15 r7, HSCTLR
    read_cp15 r7, HDCR
    and     r7, r7, #HDCR_HPMN
    write_cp15 r7, HDCR

    read_cp15 r7, SCTLR
    orr     r7, r7, #SCTLR_CP15BEN
    bic     r7, r7, #SCTLR_ITD | SCTLR_SED
    bic     r7, r7, #SCTLR_WXN | SCTLR_UWXN
    write_cp15 r7, SCTLR

    /* The lower modes read these in place of the real identification registers. */
    read_cp15 r7, MIDR
    write_cp15 r7, VPIDR
    read_cp15 r7, MPIDR
    write_cp15 r7, VMPIDR

    /* A GICv3 interface: let the lower modes use its system registers, if it lets us. */
    read_cp15 r7, ID_PFR1
    tst     r7, #ID_PFR1_GIC
    moveq   pc, lr
    read_cp15 r7, ICC_HSRE
    orr     r7, r7, #ICC_HSRE_SRE | ICC_HSRE_ENABLE
    write_cp15 r7, ICC_HSRE
    armv7   isb
    read_cp15 r7, ICC_HSRE
    tst     r7, #ICC_HSRE_SRE
    moveq   pc, lr
    mov     r7, #0
    write_cp15 r7, ICH_HCR
    mov     pc, lr
end_routine

/* In: r0 = new HYP vector base. Out: r0 = 0.
 * Changes: r1. */
routine hyp_set_vectors, .hyp_stub
    mov     r1, r0
    mov     r0, #HYP_SET_VECTORS
    armv7   hvc 0
    mov     pc, lr
end_routine

/* Runs the code at r0 (hyp_branch_target) in HYP mode. It comes back by an ERET of its own.
 * Changes: r0, r1, and whatever that code changes. */
routine hyp_branch_to, .hyp_stub
    mov     r1, r0
    mov     r0, #HYP_BRANCH
    armv7   hvc 0
    mov     pc, lr
end_routine

/* Changes: r0. */
routine hyp_trap_handler, .hyp_stub
    cmp     r0, #HYP_SET_VECTORS
    write_cp15 r1, HVBAR, eq
    beq     1f
    cmp     r0, #HYP_BRANCH
    armv7   bxeq r1
    ldr     r0, .Lbad_call
1:  armv7   eret
end_routine

    vector_table hyp_vectors, .hyp_stub, ., hyp_trap_handler
.Lbad_call:
    .word   HYP_BAD_CALL

/* Installed last: now an HVC from either mode enters the kernel in HYP mode. */
    vector_table hyp_kernel_entry_vectors, .kernel_entry_vectors, hyp_disable_and_enter, enter_kernel

/* For a loader that itself ran in HYP mode, under the firmware's translation.
 * Changes: r0. Never returns. */
routine hyp_disable_and_enter, .hyp_disable
    read_cp15 r0, HSCTLR
    bic     r0, r0, #SCTLR_M | SCTLR_C
    write_cp15 r0, HSCTLR
    armv7   isb
    b       enter_kernel
end_routine
