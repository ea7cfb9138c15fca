#include "boot/processor.h"

routine read_cpsr
    mrs     r0, cpsr
    mov     pc, lr
end_routine

.macro cp15_reader name, register:vararg
routine \name
    read_cp15 r0, \register
    mov     pc, lr
end_routine
.endm

    cp15_reader read_sctlr, SCTLR
    cp15_reader read_hsctlr, HSCTLR
    cp15_reader read_id_mmfr0, ID_MMFR0
