#include "efi/numbers.h"

#include "lib/bytes.h"
#include "lib/character_class.h"

namespace {

char to_lower(char letter) {
    return static_cast<char>(letter | 0x20);
}

bool has_hex_prefix(const char* text) {
    return text[0] == '0' && to_lower(text[1]) == 'x';
}

uint32_t base_of(const char* text) {
    if (text[0] != '0') {
        return 10;
    }
    return has_hex_prefix(text) && is_hex_digit(text[2]) ? 16 : 8;
}

}  // namespace

[[gnu::used]] uint64_t parse_unsigned(const char* text, const char** end, uint32_t base) {
    if (base == 0) {
        base = base_of(text);
    }
    if (base == 16 && has_hex_prefix(text)) {
        text += 2;
    }
    uint64_t value = 0;
    for (; is_hex_digit(*text); ++text) {
        const uint32_t digit = is_digit(*text) ? *text - '0' : to_lower(*text) - 'a' + 10;
        if (digit >= base) {
            break;
        }
        value = value * base + digit;
    }
    if (end != nullptr) {
        *end = text;
    }
    return value;
}

[[gnu::used]] int32_t parse_signed(const char* text, const char** end, uint32_t base) {
    const bool negative = *text == '-';
    const auto magnitude =
        static_cast<uint32_t>(parse_unsigned(text + (negative ? 1 : 0), end, base));
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

[[gnu::used]] uint64_t parse_size_with_suffix(const char* text, const char** end) {
    uint64_t value = parse_unsigned(text, &text, 0);
    uint64_t scaled = value;
    for (const char* suffix = "kmgtpe"; *suffix != '\0'; ++suffix) {
        scaled <<= 10;
        if (to_lower(*text) == *suffix) {
            value = scaled;
            ++text;
            break;
        }
    }
    if (end != nullptr) {
        *end = text;
    }
    return value;
}

int_list_item parse_int_list_item(const char** cursor, int32_t* value) {
    const char* text = *cursor;
    if (text == nullptr || *text == '\0') {
        return item_none;
    }
    const int32_t number = parse_signed(text, cursor, 0);
    if (value != nullptr) {
        *value = number;
    }
    if (*cursor == (*text == '-' ? text + 1 : text)) {
        return item_none;
    }
    if (**cursor == ',') {
        ++*cursor;
        return item_before_comma;
    }
    return **cursor == '-' ? item_before_dash : item_last;
}

[[gnu::used]] const char* parse_int_list(const char* text, int32_t capacity, int32_t* array) {
    // One range can be 2^32 - 1 long, so the index is wider than the elements.
    int64_t next = 1;
    while (next < capacity || capacity == 0) {
        int32_t* target = capacity == 0 ? array : array + next;
        const int_list_item item = parse_int_list_item(&text, target);
        if (item == item_none) {
            break;
        }
        if (item != item_before_dash) {
            ++next;
            if (item == item_last) {
                break;
            }
            continue;
        }
        // The range's upper end is left in the text, to be read as the next item.
        const int64_t length = int64_t{parse_signed(++text, nullptr, 0)} - *target;
        if (length < 0) {
            break;
        }
        const auto stored =
            static_cast<int32_t>(capacity == 0 ? 0 : smaller(length, capacity - next));
        for (int32_t i = 1; i < stored; ++i) {
            target[i] = target[0] + i;
        }
        next += length;
    }
    array[0] = static_cast<int32_t>(smaller<int64_t>(next - 1, INT32_MAX));
    return text;
}
