#include "efi/command_line.h"

#include "efi/console.h"
#include "efi/firmware.h"
#include "efi/format.h"
#include "efi/unicode.h"
#include "lib/character_class.h"

namespace {

// Counts as the formatter will, which therefore never reads beyond the options.
uint32_t measure(const CHAR16* next, const CHAR16* end) {
    uint32_t length = 0;
    uint32_t cut_point = 0;
    bool quoted = false;
    while (next != end && *next != 0 && *next != '\n') {
        const CHAR16 unit = *next++;
        if (unit == '"') {
            quoted = !quoted;
        } else if (unit < 0x80 && !quoted && is_white_space(static_cast<char>(unit))) {
            cut_point = length;
        } else if (is_high_surrogate(unit)) {
            if (next == end) {
                break;
            }
            if (is_low_surrogate(*next)) {
                ++next;
                ++length;  // a pair takes one byte more than a single unit
            }
        }
        length += utf8_length(unit);
        if (length > max_command_line_length) {
            log_printf(LEVEL_ERROR "ERROR: Command line is too long: truncated to %d bytes\n",
                       cut_point);
            return cut_point;
        }
    }
    return length;
}

}  // namespace

char* convert_load_options_to_utf8(const EFI_LOADED_IMAGE_PROTOCOL& loaded_image,
                                   uint32_t& size_out) {
    const CHAR16* options = loaded_image.LoadOptions;
    const uint32_t units = options != nullptr ? loaded_image.LoadOptionsSize / sizeof(CHAR16) : 0;
    const uint32_t length = measure(options, options + units);
    char* cmdline = nullptr;
    if (allocate_pool(length + 1, cmdline) != EFI_SUCCESS) {
        return nullptr;
    }
    format_to_buffer(cmdline, length + 1, "%.*ls", length, options);
    size_out = length + 1;
    return cmdline;
}
