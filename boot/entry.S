/* The road from a boot loader to the kernel. Up to placement_done it has no writable global: its
 * state is in registers, and boot_mode, the CPSR as found, is in the SPSR.
 *
 * The kernel may overwrite everything before placement_done, and the relocation copy leaves behind
 * everything before placement_check, so later code never refers to anything there. */
#include "boot/layout.h"
#include "boot/processor.h"
#include "boot/registers.h"

#define SEMIHOSTING_CALL        0x123456
#define SEMIHOSTING_ENTER_SVC   0x17
#define COPY_STEP               32

.macro semihosting_enter_svc
    mov     r0, #SEMIHOSTING_ENTER_SVC
    svc     #SEMIHOSTING_CALL
.endm

/* A run-time address, from a word of layout_constants that holds its distance from `origin`. */
.macro locate register, distance, origin, scratch
    adr     \scratch, \origin
    ldr     \register, \distance
    add     \register, \register, \scratch
.endm

.macro locate_stack_top
    locate  sp, .Lstack_top_distance, .Lstack_top_distance, r0
.endm

/* size_word may lie at any alignment. Changes: r0, r2. */
.macro read_kernel_size register
    locate  r0, .Lsize_word_distance, .Lsize_word_distance, r2
    ldrb    \register, [r0]
    .irp    byte, 1, 2, 3
    ldrb    r2, [r0, #\byte]
    orr     \register, \register, r2, lsl #8 * \byte
    .endr
.endm

/* In: r1 = machine number, r2 = boot data; ARM state, any mode. Never returns. */
routine loader_head, .head
    /* r8 is banked in FIQ mode, so the boot data waits in r5 until the mode is settled. */
    mrs     r6, cpsr
    bl      hyp_mode_init
    mov     machine_number, r1
    mov     r5, r2
    tst     r6, #MODE_PRIVILEGED
    bne     1f
    semihosting_enter_svc
1:  enter_supervisor_mode
    msr     spsr_cxsf, r6
    mov     boot_data_pointer, r5

    locate_stack_top
    adr     r0, .
    and     r0, r0, #-RAM_GRANULE
    mov     r1, boot_data_pointer
    bl      dt_find_memory_start
    add     destination, r0, #KERNEL_OFFSET

    /* The page table goes directly below the destination. While that could be the loader's own
     * memory, the caches have to wait. */
.Lcache_decision:
    locate  r1, .Ldeferral_distance, .Lcache_decision, r0
    cmp     r0, destination
    cmplo   destination, r1
    orrlo   destination, destination, #caches_off_bit
    blhs    caches_enable

/* Runs once more in the copy after a relocation, and then always finds no overlap. */
label placement_check
    locate_stack_top
    bic     r3, destination, #caches_off_bit
    add     r0, sp, #LOADER_HEAP_SIZE + PAGE_TABLE_SIZE
    cmp     r3, r0
    bhs     placement_done
    read_kernel_size r1
    add     r3, r3, r1                      /* the kernel's end */
    adr     r0, placement_done
    cmp     r3, r0
    bls     placement_done

    /* The kernel would overwrite the loader, which therefore moves behind the kernel's end. */
    copy_source .req r5
    copy_target .req r6
    add     copy_target, r3, #RELOCATION_GAP + RELOCATION_ALIGNMENT
    bic     copy_target, copy_target, #RELOCATION_ALIGNMENT - 1
    adr     copy_source, placement_check
    bic     copy_source, copy_source, #COPY_STEP - 1

    /* HVBAR moves first: the copy may overwrite the stub that serves this call. */
    test_hyp_mode spsr, r0
    address_of r0, hyp_vectors
    sub     r0, r0, copy_source
    add     r0, r0, copy_target
    bleq    hyp_set_vectors

    /* From the top down, because the target lies above the source and may overlap it. */
    mov     lr, copy_source
    locate  r1, .Limage_end_distance, .Lstack_top_distance, r0
    sub     r1, r1, copy_source
    add     r1, r1, #COPY_STEP - 1
    bic     r1, r1, #COPY_STEP - 1
    add     copy_source, copy_source, r1
    add     copy_target, copy_target, r1
1:  ldmdb   copy_source!, {r0-r3, r9-r12}
    stmdb   copy_target!, {r0-r3, r9-r12}
    cmp     copy_source, lr
    bne     1b

    relocation_offset .req r6
    mov     r0, copy_target
    sub     relocation_offset, copy_target, copy_source
    add     r1, sp, relocation_offset
label clean_copy
    bl      caches_clean_range
    adr     r0, placement_check
    add     pc, r0, relocation_offset

/* The UEFI road joins here.
 * In: sp = stack top, the three registers of registers.h, boot_mode in the SPSR. */
label placement_done
    adr     r0, layout_constants
    ldmia   r0, {r1, r2, r3, r5, r6}
    subs    r0, r0, r1                      /* the load offset */
    beq     2f
    add     r5, r5, r0
    add     r6, r6, r0
1:  ldr     r1, [r5]                        /* global_pointer_table */
    add     r1, r1, r0
    str     r1, [r5], #4
    cmp     r5, r6
    bne     1b

2:  add     r2, r2, r0
    add     r3, r3, r0
    mov     r1, #0
1:  str     r1, [r2], #4                    /* zero_fill_area */
    cmp     r2, r3
    bne     1b

    tst     destination, #caches_off_bit
    bic     destination, destination, #caches_off_bit
    blne    caches_enable

    mov     r0, destination
    mov     r1, sp
    add     r2, sp, #LOADER_HEAP_SIZE
    mov     r3, machine_number
    bl      run_decompression

    read_kernel_size r1
    mov     r0, destination
    add     r1, r1, destination
label clean_kernel
    bl      caches_clean_range

    /* Outside HYP mode, caches_disable returns straight into enter_kernel. What runs uncached
     * then lies wholly in the code that uefi_reentry has written back. */
    test_hyp_mode spsr, r0
    address_of lr, enter_kernel
    bne     caches_disable

    bl      caches_disable
    address_of r0, hyp_kernel_entry_vectors
    bl      hyp_set_vectors
    armv7   hvc 0
    b       .
end_routine

label layout_constants
    .word   layout_constants_offset
    .word   zero_fill_area_offset
    .word   zero_fill_end_offset
    .word   global_pointer_table_offset
    .word   pointer_table_end_offset
.Lstack_top_distance:
    .word   stack_top - .Lstack_top_distance
.Limage_end_distance:
    .word   image_end - .Lstack_top_distance
.Ldeferral_distance:
    .word   zero_fill_end + CACHE_DEFERRAL_MARGIN - .Lcache_decision
.Lsize_word_distance:
    .word   size_word - .Lsize_word_distance

/* Completes kernel_entry_state; the mode, the MMU and the data cache have been seen to. */
routine enter_kernel, .enter_kernel
    mov     r0, #0
    mov     r1, machine_number
    mov     r2, boot_data_pointer
    mov     pc, destination
end_routine
