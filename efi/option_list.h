// Option values that are lists of items with commas between them.
#pragma once

#include "lib/string.h"

// Steps over the prefix if the text begins with it.
inline bool take_prefix(const char*& text, const char* prefix) {
    const size_t length = strlen(prefix);
    if (strncmp(text, prefix, length) != 0) {
        return false;
    }
    text += length;
    return true;
}

inline bool item_ends_at(const char* position) {
    return *position == ',' || *position == '\0';
}

inline bool item_is(const char* item, const char* word) {
    return take_prefix(item, word) && item_ends_at(item);
}

// The item behind this one, or the list's terminator.
inline const char* next_item(const char* item) {
    while (*item != '\0' && *item++ != ',') {
    }
    return item;
}
