#include "efi/console.h"

#include "efi/firmware.h"
#include "efi/format.h"
#include "efi/unicode.h"

int32_t log_level = log_level_default;

namespace {

constexpr char level_header = '\001';  // followed by the level's digit, or by this:
constexpr char continuation = 'c';
constexpr uint32_t max_message_length = 255;
constexpr uint32_t full_chunk = 126;  // units; the last character may bring one more
constexpr uint32_t last_code_point = 0x10FFFF;

// Consumes a valid UTF-8 sequence, or else a single byte.
uint32_t take_code_point(const char*& text) {
    const uint32_t lead = static_cast<uint8_t>(*text++);
    uint32_t length = 0;
    while ((lead << length & 0x80) != 0) {
        ++length;
    }
    if (length < 2 || length > 4) {
        return lead;
    }
    uint32_t code_point = lead & (0x7F >> length);
    for (uint32_t i = 0; i < length - 1; ++i) {
        if ((text[i] & 0xC0) != 0x80) {
            return lead;
        }
        code_point = code_point << 6 | (text[i] & 0x3F);
    }
    if (code_point > last_code_point || is_surrogate(code_point) ||
        utf8_length(code_point) != length) {
        return lead;
    }
    text += length - 1;
    return code_point;
}

}  // namespace

EFI_STATUS console_output_utf16(const CHAR16* text) {
    if (exit_attempted) {
        return EFI_UNSUPPORTED;
    }
    return system_table_ptr->ConOut->OutputString(system_table_ptr->ConOut, text);
}

void console_write_utf8(const char* text) {
    CHAR16 chunk[full_chunk + 4];
    uint32_t count = 0;
    while (*text != '\0') {
        uint32_t character = take_code_point(text);
        if (character == '\n') {
            chunk[count++] = '\r';
        } else if (character >= first_paired_code_point) {
            character -= first_paired_code_point;
            chunk[count++] = first_high_surrogate + (character >> surrogate_bits);
            character = first_low_surrogate + character % (1 << surrogate_bits);
        }
        chunk[count++] = static_cast<CHAR16>(character);
        if (count >= full_chunk || *text == '\0') {
            chunk[count] = 0;
            console_output_utf16(chunk);
            count = 0;
        }
    }
}

int32_t log_printf(const char* format, ...) {
    const char level = format[0] == level_header ? format[1] : '\0';
    const bool has_level = level >= '0' && level <= '7';
    if (has_level) {
        if (level - '0' >= log_level) {
            return 0;
        }
        console_write_utf8("EFI stub: ");
    }
    const char* text = has_level || level == continuation ? format + 2 : format;

    char message[max_message_length + 1];
    va_list arguments;
    va_start(arguments, format);
    const int32_t length = format_to_buffer_va(message, sizeof(message), text, arguments);
    va_end(arguments);
    console_write_utf8(message);
    if (static_cast<uint32_t>(length) > max_message_length) {
        console_write_utf8("[Message truncated]\n");
        return -1;
    }
    return length;
}
