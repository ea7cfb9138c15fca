// Entries of TPM event logs.
#pragma once

#include "tests/support/data.h"

struct digest_kind {
    uint16_t algorithm;
    uint16_t size;
};
using digest_kinds = std::vector<digest_kind>;

inline const digest_kinds sha1_and_sha256 = {{0x04, 20}, {0x0B, 32}};

inline bytes sized(const bytes& data) {
    return little_endian(data.size(), 4) + data;
}

inline bytes tcg1_event(uint32_t type, const bytes& data) {
    // Zeros fill the register index and the 20-byte digest, and the data starts at offset 32.
    return little_endian(0, 4) + little_endian(type, 4) + bytes(20, 0) + sized(data);
}

inline bytes tcg2_header(const digest_kinds& kinds = sha1_and_sha256) {
    // The text has 15 characters; the first of the nine zeros ends it, and the other eight fill
    // the fields before the count.
    bytes data = text_bytes("Spec ID Event03") + bytes(9, 0) + little_endian(kinds.size(), 4);
    for (const digest_kind& kind : kinds) {
        data = data + little_endian(kind.algorithm, 2) + little_endian(kind.size, 2);
    }
    return tcg1_event(3, data + bytes{0});
}

inline bytes tcg2_event(uint32_t type, const bytes& data,
                        const digest_kinds& kinds = sha1_and_sha256) {
    bytes event = little_endian(7, 4) + little_endian(type, 4) + little_endian(kinds.size(), 4);
    for (const digest_kind& kind : kinds) {
        // A reader learns the digest sizes from the header, so both need the same kinds. The
        // default ones take 22 + 34 = 56 bytes here.
        event = event + little_endian(kind.algorithm, 2) + bytes(kind.size, 0xD1);
    }
    return event + sized(data);
}

inline bytes final_events_table(uint64_t count, const bytes& events) {
    // The count is not derived from `events`, so a table can announce more entries than it holds.
    return little_endian(1, 8) + little_endian(count, 8) + events;
}
