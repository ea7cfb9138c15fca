#include "boot/layout.h"
#include "boot/processor.h"
#include "boot/registers.h"

tree_size   .req r5

/* Leaves the UEFI application for placement_done. The firmware's mode becomes boot_mode.
 * In: r0 = destination, r1 = device tree, r2 = its size. Never returns. */
routine uefi_reentry, .uefi_reentry
    mov     destination, r0
    mov     boot_data_pointer, r1
    mov     tree_size, r2

    /* The cache routines enable their barriers for every mode but HYP. */
    test_hyp_mode cpsr, r0
    bne     1f
    enable_cp15_barriers r0, HSCTLR

    /* The firmware wrote the image through the cache, and this code will run with the cache off. */
1:  address_of r0, cache_op_dispatch
    adr     r1, uefi_reentry_end
    bl      caches_clean_range

    mrs     r0, cpsr
    msr     spsr_cxsf, r0
    test_hyp_mode cpsr, r0
    beq     .Lhyp_mode

    read_cp15 r0, SCTLR
    tst     r0, #SCTLR_M
    orreq   destination, destination, #caches_off_bit
    b       .Lmode_settled

.Lhyp_mode:
    read_cp15 r0, HSCTLR
    tst     r0, #SCTLR_M
    beq     .Lhyp_mmu_off

    /* Stay under the firmware's translation. The next HVC then ends in hyp_disable_and_enter. */
    bic     r0, r0, #SCTLR_TE
    write_cp15 r0, HSCTLR
    address_of r0, hyp_kernel_entry_vectors
    write_cp15 r0, HVBAR
    armv7   isb
    b       .Lmode_settled

    /* The loader can only turn on supervisor mode's MMU, so it goes there as from a boot loader. */
.Lhyp_mmu_off:
    mov     r6, destination
    bl      hyp_mode_init
    enter_supervisor_mode
    mov     r0, #MODE_HYP
    msr     spsr_cxsf, r0
    orr     destination, r6, #caches_off_bit

.Lmode_settled:
    mov     r0, boot_data_pointer
    add     r1, boot_data_pointer, tree_size
label clean_tree
    bl      caches_clean_range

    adr     r0, uefi_reentry_end
    ldr     sp, [r0]
    add     sp, sp, r0
    mvn     machine_number, #0
    b       placement_done
end_routine

label uefi_reentry_end
    .word   stack_top - .
