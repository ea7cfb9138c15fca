#include "efi/format.h"

#include "efi/unicode.h"
#include "lib/bytes.h"
#include "lib/character_class.h"
#include "lib/string.h"

namespace {

constexpr uint32_t max_digits = 22;  // of 2^64 - 1 in octal
constexpr uint32_t replacement_character = 0xFFFD;

struct formatter {
    char* buffer;
    uint32_t size;
    uint32_t position;  // counts on beyond the buffer
    va_list arguments;
};

enum class length_modifier { none, hh, h, l, ll };

struct conversion {
    bool left_justify;
    bool pad_with_zeros;
    bool alternate_form;
    char positive_sign;  // '+', ' ' or NUL
    uint32_t width;
    int32_t precision;  // negative: none
    length_modifier length;
    char type;
};

void put(formatter& out, char byte) {
    if (out.position < out.size) {
        out.buffer[out.position] = byte;
    }
    ++out.position;
}

void put_bytes(formatter& out, const char* bytes, uint32_t count) {
    for (; count != 0; --count) {
        put(out, *bytes++);
    }
}

// Out of line for size.
[[gnu::noinline]] void fill(formatter& out, char byte, uint32_t from, uint32_t to) {
    for (; from < to; ++from) {
        put(out, byte);
    }
}

void pad_before(formatter& out, const conversion& field, uint32_t length) {
    fill(out, ' ', length, field.left_justify ? 0 : field.width);
}

void pad_after(formatter& out, const conversion& field, uint32_t length) {
    fill(out, ' ', length, field.left_justify ? field.width : 0);
}

bool accept(const char*& format, char wanted) {
    if (*format != wanted) {
        return false;
    }
    ++format;
    return true;
}

int32_t read_format_number(const char*& format, va_list& arguments) {
    if (accept(format, '*')) {
        return va_arg(arguments, int);
    }
    uint32_t number = 0;
    while (is_digit(*format)) {
        number = number * 10 + (*format++ - '0');
    }
    return static_cast<int32_t>(number);
}

void read_flags(const char*& format, conversion& field) {
    for (;; ++format) {
        if (*format == '-') {
            field.left_justify = true;
        } else if (*format == '0') {
            field.pad_with_zeros = true;
        } else if (*format == '#') {
            field.alternate_form = true;
        } else if (*format == '+' || *format == ' ') {
            field.positive_sign = field.positive_sign == '+' ? '+' : *format;
        } else {
            return;
        }
    }
}

conversion read_conversion(const char*& format, va_list& arguments) {
    conversion field{};
    read_flags(format, field);
    const int32_t width = read_format_number(format, arguments);
    field.width = width < 0 ? -static_cast<uint32_t>(width) : width;
    field.left_justify |= width < 0;
    field.precision = accept(format, '.') ? read_format_number(format, arguments) : -1;
    field.pad_with_zeros &= !field.left_justify && field.precision < 0;
    if (accept(format, 'h')) {
        field.length = accept(format, 'h') ? length_modifier::hh : length_modifier::h;
    } else if (accept(format, 'l')) {
        field.length = accept(format, 'l') ? length_modifier::ll : length_modifier::l;
    }
    field.type = *format++;
    return field;
}

// Writes a value below 10000 into the four bytes before `end`.
void emit_four_decimal_digits(char* end, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        const uint32_t tens = value * 3277 >> 15;
        *--end = static_cast<char>('0' + value - tens * 10);
        value = tens;
    }
}

// Writes value % 10000 and returns value / 10000.
uint32_t emit_decimal_group(char* end, uint32_t value) {
    const auto carry = static_cast<uint32_t>(value * uint64_t{0xD1B71759} >> 45);
    emit_four_decimal_digits(end, value - carry * 10000);
    return carry;
}

// There is no 64-bit division. The factors are the base-10000 digits of 2^16, 2^32 and 2^48.
char* emit_decimal(char* end, uint64_t value) {
    const uint32_t l0 = value & 0xFFFF;
    const uint32_t l1 = value >> 16 & 0xFFFF;
    const uint32_t l2 = value >> 32 & 0xFFFF;
    const uint32_t l3 = value >> 48;
    uint32_t carry = emit_decimal_group(end, l0 + 5536 * l1 + 7296 * l2 + 656 * l3);
    carry = emit_decimal_group(end - 4, carry + 6 * l1 + 9496 * l2 + 7671 * l3);
    carry = emit_decimal_group(end - 8, carry + 42 * l2 + 4749 * l3);
    carry = emit_decimal_group(end - 12, carry + 281 * l3);
    emit_four_decimal_digits(end - 16, carry);
    char* first = end - 20;
    while (first != end && *first == '0') {
        ++first;
    }
    return first;
}

// Writes the digits in front of `end` and returns the first. Zero has no digits.
char* emit_digits(char* end, uint64_t value, char type) {
    if (type == 'd' || type == 'i' || type == 'u') {
        return emit_decimal(end, value);
    }
    const uint32_t bits = type == 'o' ? 3 : 4;
    for (; value != 0; value >>= bits) {
        const uint32_t digit = static_cast<uint32_t>(value) & ((1 << bits) - 1);
        *--end =
            static_cast<char>(digit < 10 ? '0' + digit : (type == 'X' ? 'A' : 'a') + digit - 10);
    }
    return end;
}

void put_number(formatter& out, const conversion& field, uint64_t magnitude, char sign) {
    char area[max_digits];
    const char* digits = emit_digits(area + max_digits, magnitude, field.type);
    const auto digit_count = static_cast<uint32_t>(area + max_digits - digits);
    const uint32_t default_precision = field.type == 'p' ? 8 : 1;
    uint32_t body =
        larger<uint32_t>(field.precision < 0 ? default_precision : field.precision, digit_count);

    char prefix[2] = {sign};
    uint32_t prefix_length = sign != '\0' ? 1 : 0;
    if (field.alternate_form && field.type == 'o' && body == digit_count) {
        ++body;
    }
    const bool hexadecimal = field.type == 'x' || field.type == 'X' || field.type == 'p';
    if (field.alternate_form && hexadecimal && body != 0) {
        prefix[0] = '0';
        prefix[1] = field.type == 'X' ? 'X' : 'x';
        prefix_length = 2;
    }
    const uint32_t length = larger(prefix_length + body, field.pad_with_zeros ? field.width : 0);

    pad_before(out, field, length);
    put_bytes(out, prefix, prefix_length);
    fill(out, '0', prefix_length + digit_count, length);
    put_bytes(out, digits, digit_count);
    pad_after(out, field, length);
}

uint64_t take_integer(formatter& out, length_modifier length, bool is_signed) {
    if (length == length_modifier::ll) {
        return va_arg(out.arguments, unsigned long long);
    }
    const int unused_bits = length == length_modifier::hh  ? 24
                            : length == length_modifier::h ? 16
                                                           : 0;
    const uint32_t top_aligned = va_arg(out.arguments, unsigned) << unused_bits;
    if (is_signed) {
        return int64_t{static_cast<int32_t>(top_aligned) >> unused_bits};
    }
    return top_aligned >> unused_bits;
}

void put_integer(formatter& out, const conversion& field) {
    const bool is_signed = field.type == 'd' || field.type == 'i';
    const uint64_t value = take_integer(out, field.length, is_signed);
    if (is_signed && static_cast<int64_t>(value) < 0) {
        put_number(out, field, -value, '-');
    } else {
        put_number(out, field, value, is_signed ? field.positive_sign : '\0');
    }
}

void put_field(formatter& out, const conversion& field, const char* bytes, uint32_t count) {
    pad_before(out, field, count);
    put_bytes(out, bytes, count);
    pad_after(out, field, count);
}

// Consumes one character. A surrogate without its partner becomes the replacement character.
uint32_t take_code_point(const char16_t*& text) {
    // NOLINTNEXTLINE(clang-analyzer-core.uninitialized.Assign): measure_utf16 has set the bound
    const uint32_t unit = *text++;
    if (is_high_surrogate(unit) && is_low_surrogate(*text)) {
        return first_paired_code_point + ((unit - first_high_surrogate) << surrogate_bits) +
               (*text++ - first_low_surrogate);
    }
    return is_surrogate(unit) ? replacement_character : unit;
}

// The UTF-8 length of the characters that fit the limit. The text need not be terminated beyond
// them, so no unit is read unless there is room for what it could add.
uint32_t measure_utf16(const char16_t* text, uint32_t limit) {
    uint32_t length = 0;
    while (length < limit && *text != 0) {
        const uint32_t room_needed = is_high_surrogate(*text) ? 4 : utf8_length(*text);
        if (room_needed > limit - length) {
            break;
        }
        length += utf8_length(take_code_point(text));
    }
    return length;
}

void put_code_point(formatter& out, uint32_t code_point) {
    const uint32_t length = utf8_length(code_point);
    if (length == 1) {
        put(out, static_cast<char>(code_point));
    } else if (out.position + length < out.size) {
        uint32_t shift = 6 * (length - 1);
        put(out, static_cast<char>(0xFF00 >> length | code_point >> shift));
        while (shift != 0) {
            shift -= 6;
            put(out, static_cast<char>(0x80 | (code_point >> shift & 0x3F)));
        }
    } else {  // it would not fit in front of the terminator, so the stored text ends here
        put(out, '\0');
        out.position += length - 1;
    }
}

void put_utf16(formatter& out, const conversion& field, const char16_t* text, uint32_t limit) {
    const uint32_t length = measure_utf16(text, limit);
    pad_before(out, field, length);
    for (const uint32_t end = out.position + length; out.position != end;) {
        put_code_point(out, take_code_point(text));
    }
    pad_after(out, field, length);
}

void put_text(formatter& out, const conversion& field) {
    constexpr uint32_t null_length = 6;
    const void* text = va_arg(out.arguments, const void*);
    const uint32_t limit = field.precision < 0 ? INT32_MAX : field.precision;
    if (text == nullptr) {
        put_field(out, field, "(null)", limit < null_length ? 0 : null_length);
    } else if (field.length == length_modifier::l) {
        put_utf16(out, field, static_cast<const char16_t*>(text), limit);
    } else {
        const auto* bytes = static_cast<const char*>(text);
        put_field(out, field, bytes, strnlen(bytes, limit));
    }
}

void put_character(formatter& out, const conversion& field) {
    const int character = va_arg(out.arguments, int);
    if (field.length == length_modifier::l) {
        const char16_t text[] = {static_cast<char16_t>(character), 0};
        put_utf16(out, field, text, INT32_MAX);
    } else {
        const auto byte = static_cast<char>(character);
        put_field(out, field, &byte, 1);
    }
}

// False for a conversion that does not exist.
bool convert(formatter& out, const conversion& field) {
    if (field.type == 'c') {
        put_character(out, field);
    } else if (field.type == 's') {
        put_text(out, field);
    } else if (field.type == 'p') {
        const auto pointer = reinterpret_cast<uintptr_t>(va_arg(out.arguments, const void*));
        put_number(out, field, static_cast<uint32_t>(pointer), '\0');
    } else if (field.type != '\0' && strchr("diouxX", field.type) != nullptr) {
        put_integer(out, field);
    } else {
        return false;
    }
    return true;
}

}  // namespace

int32_t format_to_buffer_va(char* buffer, uint32_t size, const char* format, va_list arguments) {
    formatter out = {buffer, size, 0, {}};
    va_copy(out.arguments, arguments);
    while (*format != '\0') {
        if (!accept(format, '%') || *format == '%') {
            put(out, *format++);
        } else if (!convert(out, read_conversion(format, out.arguments))) {
            break;
        }
    }
    va_end(out.arguments);
    if (size != 0) {
        buffer[smaller(out.position, size - 1)] = '\0';
    }
    return static_cast<int32_t>(out.position);
}

int32_t format_to_buffer(char* buffer, uint32_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int32_t length = format_to_buffer_va(buffer, size, format, arguments);
    va_end(arguments);
    return length;
}
