// The character classes of ISO 8859-1.
#pragma once

#include <stdint.h>

enum character_class : uint8_t {
    class_upper = 0x01,
    class_lower = 0x02,
    class_digit = 0x04,
    class_control = 0x08,
    class_punctuation = 0x10,
    class_white_space = 0x20,
    class_hex_letter = 0x40,
    class_space_character = 0x80,
};

struct character_classes {
    uint8_t flags[256];
};

extern const character_classes character_class_table;

inline bool has_class(char character, unsigned classes) {
    return (character_class_table.flags[static_cast<uint8_t>(character)] & classes) != 0;
}

inline bool is_digit(char character) {
    return has_class(character, class_digit);
}

inline bool is_hex_digit(char character) {
    return has_class(character, class_digit | class_hex_letter);
}

inline bool is_white_space(char character) {
    return has_class(character, class_white_space);
}
