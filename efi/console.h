// Text output on the firmware's console. It allocates nothing, so it works when memory has run out.
#pragma once

#include "efi/uefi/base.h"

// A level_header in front of a message's format. A message without one is always shown.
#define LEVEL_ERROR "\0013"
#define LEVEL_WARNING "\0014"
#define LEVEL_INFO "\0016"
#define LEVEL_DEBUG "\0017"

// A message is shown when its level is below this.
extern int32_t log_level;

inline constexpr int32_t log_level_quiet = 4;
inline constexpr int32_t log_level_default = 7;
inline constexpr int32_t log_level_debug = 10;

// Shows nothing once ExitBootServices has been tried.
EFI_STATUS console_output_utf16(const CHAR16* text);

// A line feed becomes CR LF, and a byte that is not valid UTF-8 the character of the same value.
void console_write_utf8(const char* text);

// Takes the formats of efi/format.h. Returns the message's length, 0 when its level hides it, or -1
// when it was cut.
int32_t log_printf(const char* format, ...);

// Logs the message if the status is a failure, and passes the status on.
inline EFI_STATUS report_failure(EFI_STATUS status, const char* message) {
    if (status != EFI_SUCCESS) {
        log_printf(message);
    }
    return status;
}
