// Option values that are lists of items with commas between them.
#pragma once

#include "lib/string.h"

inline bool has_prefix(const char* text, const char* prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// Steps over the prefix if the text begins with it.
inline bool take_prefix(const char*& text, const char* prefix) {
    if (!has_prefix(text, prefix)) {
        return false;
    }
    text += strlen(prefix);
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
