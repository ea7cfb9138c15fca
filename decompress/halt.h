// Where every failure of the boot-loader road ends. None of this needs the pointer table, so it
// also works before the fix-up.
#pragma once

extern "C" {
[[noreturn]] void halt_with_message(const char* message);
[[noreturn]] void report_division_by_zero();
[[noreturn]] void report_stack_corruption();
[[noreturn]] void report_buffer_overflow(const char* name);
}
