#include "decompress/halt.h"

#include "decompress/put_string.h"

// Never inlined, so that one breakpoint catches every failure.
[[gnu::noinline]] void halt_with_message(const char* message) {
    put_string("\n\n");
    put_string(message);
    put_string("\n\n -- System halted");
    for (;;) {
        asm volatile("");  // C++ may drop an endless loop that has no effect
    }
}

void report_division_by_zero() {
    halt_with_message("Attempting division by 0!");
}

void report_stack_corruption() {
    halt_with_message("stack-protector: Kernel stack is corrupted\n");
}

void report_buffer_overflow(const char* /*name*/) {
    halt_with_message("detected buffer overflow");
}
