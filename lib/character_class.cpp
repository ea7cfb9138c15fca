#include "lib/character_class.h"

namespace {

consteval character_classes classify_all() {
    // Each range runs up to and including `last`, from where the one before it ended.
    constexpr struct {
        unsigned last;
        uint8_t flags;
    } ranges[] = {
        {0x08, class_control},
        {'\r', class_control | class_white_space},
        {0x1F, class_control},
        {' ', class_white_space | class_space_character},
        {'/', class_punctuation},
        {'9', class_digit},
        {'@', class_punctuation},
        {'F', class_upper | class_hex_letter},
        {'Z', class_upper},
        {'`', class_punctuation},
        {'f', class_lower | class_hex_letter},
        {'z', class_lower},
        {'~', class_punctuation},
        {0x7F, class_control},
        {0x9F, 0},
        {0xA0, class_white_space | class_space_character},  // no-break space
        {0xBF, class_punctuation},
        {0xD6, class_upper},
        {0xD7, class_punctuation},  // multiplication sign
        {0xDE, class_upper},
        {0xF6, class_lower},
        {0xF7, class_punctuation},  // division sign
        {0xFF, class_lower},
    };
    character_classes table{};
    unsigned character = 0;
    for (const auto& range : ranges) {
        while (character <= range.last) {
            table.flags[character++] = range.flags;
        }
    }
    return table;
}

}  // namespace

constinit const character_classes character_class_table = classify_all();
