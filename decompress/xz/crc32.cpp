#include "decompress/xz/crc32.h"

#include "decompress/globals.h"
#include "lib/bytes.h"

namespace {

constexpr uint32_t polynomial = 0xEDB88320;

// Divides out the low byte, into which the data has already been mixed.
[[gnu::always_inline]] inline uint32_t shift_byte(const uint32_t* table, uint32_t remainder) {
    return table[remainder & 0xFF] ^ (remainder >> 8);
}

}  // namespace

void crc32_build_table() {
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t remainder = byte;
        for (int bit = 0; bit < 8; ++bit) {
            remainder = (remainder >> 1) ^ ((remainder & 1) != 0 ? polynomial : 0);
        }
        global_pointer_table.crc32_table[byte] = remainder;
    }
}

uint32_t crc32_update(const uint8_t* bytes, uint32_t length, uint32_t crc) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    const uint32_t* table = global_pointer_table.crc32_table;
    uint32_t remainder = ~crc;
    if (is_word_aligned(bytes)) {
        for (const uint8_t* end = bytes + round_down(length, 4); bytes != end; bytes += 4) {
            remainder ^= *reinterpret_cast<const memory_word*>(bytes);
            remainder = shift_byte(table, shift_byte(table, remainder));
            remainder = shift_byte(table, shift_byte(table, remainder));
        }
        length %= 4;
    }
    for (; length != 0; --length) {
        remainder = shift_byte(table, remainder ^ *bytes++);
    }
    return ~remainder;
}
