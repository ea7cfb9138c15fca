// A bounded formatter with the conversions c, d, i, o, p, s, u, x and X, the flags "-0+ #", and the
// length modifiers hh, h, l (32 bits) and ll. "%lc" and "%ls" convert UTF-16 to UTF-8; their
// precision counts output bytes. Any other conversion ends the output.
//
// At most `size` bytes are written, the terminator included, and never part of a character that
// came from UTF-16. The result is the length of the complete output.
#pragma once

#include <stdarg.h>
#include <stdint.h>

int32_t format_to_buffer_va(char* buffer, uint32_t size, const char* format, va_list arguments);
int32_t format_to_buffer(char* buffer, uint32_t size, const char* format, ...);
