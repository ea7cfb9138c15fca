/* Names for the status register, the system control coprocessor (CP15) and its operations. */
#pragma once
/* clang-format off */

#define MODE_MASK           0x1F
#define MODE_PRIVILEGED     0x03    /* both bits are clear in user mode and in no other */
#define MODE_SVC            0x13
#define MODE_HYP            0x1A
#define PSR_F               (1 << 6)
#define PSR_I               (1 << 7)
#define PSR_A               (1 << 8)

/* SCTLR; HSCTLR has M, C, CP15BEN and TE in the same places. */
#define SCTLR_M             (1 << 0)    /* MMU or protection unit */
#define SCTLR_A             (1 << 1)    /* alignment faults */
#define SCTLR_C             (1 << 2)    /* data or unified cache */
#define SCTLR_W             (1 << 3)    /* write buffer */
#define SCTLR_P             (1 << 4)    /* must be one */
#define SCTLR_D             (1 << 5)    /* must be one, before ARMv7 */
#define SCTLR_CP15BEN       (1 << 5)    /* ARMv7: the CP15 barrier operations work */
#define SCTLR_ITD           (1 << 7)
#define SCTLR_SED           (1 << 8)
#define SCTLR_I             (1 << 12)   /* instruction cache */
#define SCTLR_RR            (1 << 14)   /* round-robin replacement */
#define SCTLR_WXN           (1 << 19)
#define SCTLR_UWXN          (1 << 20)
#define SCTLR_U             (1 << 22)   /* the ARMv6 model of unaligned access */
#define SCTLR_TRE           (1 << 28)   /* TEX remapping */
#define SCTLR_TE            (1 << 30)   /* exceptions are taken in Thumb state */

#define ID_MMFR0_VMSA       0xF

/* The cache type register before ARMv7, data side. With m = 2 + multiplier, the cache has
 * m << (size + 8) bytes, in m << (associativity - 1) ways and lines of 8 << line bytes. */
#define CTR_LINE_SHIFT              12
#define CTR_LINE_MASK               3
#define CTR_MULTIPLIER_SHIFT        14
#define CTR_ASSOCIATIVITY_SHIFT     15
#define CTR_ASSOCIATIVITY_MASK      7
#define CTR_SIZE_SHIFT              18
#define CTR_SIZE_MASK               7
#define CTR_WIDE_SIZE_MASK          0xF     /* the ARM946 has caches of up to 1 MiB */

#ifdef __ASSEMBLER__
#include "lib/assembly.h"

/* Registers, as opc1, CRn, CRm, opc2. */
#define MIDR                0, c0, c0, 0
#define CTR                 0, c0, c0, 1
#define MPIDR               0, c0, c0, 5
#define ID_PFR1             0, c0, c1, 1
#define ID_MMFR0            0, c0, c1, 4
#define ID_MMFR1            0, c0, c1, 5
#define SCTLR               0, c1, c0, 0
#define TTBR0               0, c2, c0, 0
#define TTBCR               0, c2, c0, 2
#define DACR                0, c3, c0, 0

/* The protection unit. A unified one has the data side only. */
#define PU_DATA_CACHEABLE   0, c2, c0, 0
#define PU_CODE_CACHEABLE   0, c2, c0, 1
#define PU_BUFFERABLE       0, c3, c0, 0
#define PU_DATA_ACCESS      0, c5, c0, 0
#define PU_CODE_ACCESS      0, c5, c0, 1
#define PU_DATA_REGION_7    0, c6, c7, 0
#define PU_CODE_REGION_7    0, c6, c7, 1

/* HYP mode. */
#define VPIDR               4, c0, c0, 0
#define VMPIDR              4, c0, c0, 5
#define HSCTLR              4, c1, c0, 0
#define HCR                 4, c1, c1, 0
#define HDCR                4, c1, c1, 1
#define HCPTR               4, c1, c1, 2
#define HSTR                4, c1, c1, 3
#define HVBAR               4, c12, c0, 0
#define ICC_HSRE            4, c12, c9, 5
#define ICH_HCR             4, c12, c11, 0

/* Operations. Those that take no address are written with 0. To invalidate is to discard. */
#define INVALIDATE_UNIFIED          0, c7, c0, 0
#define ICIALLU                     0, c7, c5, 0
#define ISB                         0, c7, c5, 4
#define BPIALL                      0, c7, c5, 6
#define INVALIDATE_DATA             0, c7, c6, 0
#define INVALIDATE_BOTH             0, c7, c7, 0
#define DSB                         0, c7, c10, 4
#define CLEAN_INVALIDATE_DATA       0, c7, c14, 0
#define DCCIMVAC                    0, c7, c14, 1
#define CLEAN_INVALIDATE_INDEX      0, c7, c14, 2
#define TEST_CLEAN_INVALIDATE       0, c7, c14, 3
#define CLEAN_INVALIDATE_UNIFIED    0, c7, c15, 0
#define TLBIALL                     0, c8, c7, 0

.macro read_cp15 register, opc1, crn, crm, opc2
    mrc p15, \opc1, \register, \crn, \crm, \opc2
.endm

/* From ARMv7 on, an undefined instruction may trap even when its condition fails. An operation that
 * the core may lack is therefore skipped by a branch, never by the condition. */
.macro write_cp15 register, opc1, crn, crm, opc2, condition
    mcr\condition p15, \opc1, \register, \crn, \crm, \opc2
.endm

.macro extract_field register, source, shift, mask
    mov     \register, #\mask
    and     \register, \register, \source, lsr #\shift
.endm

/* HYP mode obeys the CP15BEN of HSCTLR, and the other modes that of SCTLR. The bit can be clear
 * only on a processor that has the ISB instruction. */
.macro enable_cp15_barriers scratch, control_register:vararg
    read_cp15 \scratch, \control_register
    tst     \scratch, #SCTLR_CP15BEN
    bne     .Lbarriers_enabled\@
    orr     \scratch, \scratch, #SCTLR_CP15BEN
    write_cp15 \scratch, \control_register
    armv7   isb
.Lbarriers_enabled\@:
.endm

/* Sets Z when the status register (cpsr or spsr) says HYP mode. */
.macro test_hyp_mode status, scratch
    mrs     \scratch, \status
    and     \scratch, \scratch, #MODE_MASK
    cmp     \scratch, #MODE_HYP
.endm

/* From any privileged mode to supervisor mode with IRQ and FIQ masked. Only an exception return
 * can leave HYP mode. Changes: r0, r1. */
.macro enter_supervisor_mode
    test_hyp_mode cpsr, r1
    mrs     r0, cpsr
    bic     r0, r0, #MODE_MASK
    orr     r0, r0, #MODE_SVC | PSR_I | PSR_F
    msrne   cpsr_c, r0
    bne     .Lin_supervisor_mode\@
    orr     r0, r0, #PSR_A
    msr     spsr_cxsf, r0
    adr     r0, .Lin_supervisor_mode\@
    armv7   msr elr_hyp, r0
    armv7   eret
.Lin_supervisor_mode\@:
.endm

#endif
