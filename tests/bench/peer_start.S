/* In: r0 = the stream's size, r1 = the output's. Reports the ticks that the decoding alone took. */
#include "tests/bench/peer.h"
#include "tests/kernel/report.h"

routine _start, .init
    mov     sp, #PEER_CODE
    read_ticks r4, r2
    bl      decode
    read_ticks r5, r2
    sub     r5, r5, r4
    mov     r4, r0
    print_value "kernel: result", r4
    print_value " ticks", r5
    b       end_report
end_routine

    report_routines
