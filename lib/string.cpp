#include "lib/string.h"

#include "lib/bytes.h"

namespace {

// Moves words where both sides allow it: stored chunks of the kernel come through here.
void copy_forwards(uint8_t* to, const uint8_t* from, size_t size) {
    if (is_word_aligned(to) && is_word_aligned(from)) {
        for (; size >= 4; size -= 4, to += 4, from += 4) {
            *reinterpret_cast<memory_word*>(to) = *reinterpret_cast<const memory_word*>(from);
        }
    }
    for (const uint8_t* end = from + size; from != end;) {
        *to++ = *from++;
    }
}

}  // namespace

void* memcpy(void* destination, const void* source, size_t size) {
    copy_forwards(static_cast<uint8_t*>(destination), static_cast<const uint8_t*>(source), size);
    return destination;
}

void* memmove(void* destination, const void* source, size_t size) {
    auto* to = static_cast<uint8_t*>(destination);
    const auto* from = static_cast<const uint8_t*>(source);
    if (to < from || to >= from + size) {
        copy_forwards(to, from, size);
    } else {
        while (size-- != 0) {
            to[size] = from[size];
        }
    }
    return destination;
}

void* memset(void* destination, int value, size_t size) {
    for (auto* to = static_cast<uint8_t*>(destination); size != 0; --size) {
        *to++ = static_cast<uint8_t>(value);
    }
    return destination;
}

int memcmp(const void* left, const void* right, size_t size) {
    const auto* a = static_cast<const uint8_t*>(left);
    const auto* b = static_cast<const uint8_t*>(right);
    for (; size != 0; --size, ++a, ++b) {
        if (*a != *b) {
            return *a - *b;
        }
    }
    return 0;
}

void* memchr(const void* bytes, int value, size_t size) {
    for (const auto* byte = static_cast<const uint8_t*>(bytes); size != 0; --size, ++byte) {
        if (*byte == static_cast<uint8_t>(value)) {
            return const_cast<uint8_t*>(byte);
        }
    }
    return nullptr;
}

size_t strnlen(const char* text, size_t limit) {
    size_t length = 0;
    while (length < limit && text[length] != '\0') {
        ++length;
    }
    return length;
}

size_t strlen(const char* text) {
    return strnlen(text, SIZE_MAX);
}

int strncmp(const char* left, const char* right, size_t limit) {
    for (; limit != 0; --limit, ++left, ++right) {
        if (*left != *right || *left == '\0') {
            return static_cast<uint8_t>(*left) - static_cast<uint8_t>(*right);
        }
    }
    return 0;
}

int strcmp(const char* left, const char* right) {
    return strncmp(left, right, SIZE_MAX);
}

char* strchr(const char* text, int character) {
    return static_cast<char*>(memchr(text, character, strlen(text) + 1));
}

char* strrchr(const char* text, int character) {
    const char* last = nullptr;
    do {
        if (*text == static_cast<char>(character)) {
            last = text;
        }
    } while (*text++ != '\0');
    return const_cast<char*>(last);
}

char* strstr(const char* text, const char* wanted) {
    const size_t length = strlen(wanted);
    do {
        if (strncmp(text, wanted, length) == 0) {
            return const_cast<char*>(text);
        }
    } while (*text++ != '\0');
    return nullptr;
}
