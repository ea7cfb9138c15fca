// LZMA's range decoder. Nearly all of the boot's time is spent here, so everything is inlined into
// the symbol loop, where the decoder lives in three registers.
#pragma once

#include "decompress/xz/lzma.h"

#define ALWAYS_INLINE [[gnu::always_inline]] inline

inline constexpr uint32_t probability_bits = 11;
inline constexpr uint32_t probability_one = 1 << probability_bits;
inline constexpr uint32_t adaptation_shift = 5;
inline constexpr uint32_t min_range = 1 << 24;

struct range_decoder {
    uint32_t range;
    uint32_t code;
    const uint8_t* input;
};

ALWAYS_INLINE void normalise(range_decoder& rc) {
    if (rc.range < min_range) {
        rc.range <<= 8;
        rc.code = rc.code << 8 | *rc.input++;
    }
}

// For bits that the caller branches on anyway.
ALWAYS_INLINE bool decode_bit(range_decoder& rc, probability& chance) {
    normalise(rc);
    const uint32_t old_chance = chance;
    const uint32_t bound = (rc.range >> probability_bits) * old_chance;
    if (rc.code < bound) {
        rc.range = bound;
        chance = old_chance + ((probability_one - old_chance) >> adaptation_shift);
        return false;
    }
    rc.range -= bound;
    rc.code -= bound;
    chance = old_chance - (old_chance >> adaptation_shift);
    return true;
}

// Appends a bit that has no model to `value`.
ALWAYS_INLINE uint32_t decode_direct_bit(range_decoder& rc, uint32_t value) {
    normalise(rc);
    rc.range >>= 1;
    const uint32_t rest = rc.code - rc.range;
    value *= 2;
    if (static_cast<int32_t>(rest) >= 0) {
        rc.code = rest;
        ++value;
    }
    return value;
}

// A walk down a bit tree, whose node n has the children 2n and 2n + 1. Places in memory are
// counted in probabilities, which is to say in half addresses: then the step to a child is one
// add-with-carry, and the load adds the place to itself.
struct tree_walk {
    uintptr_t place;       // of the current node
    uintptr_t minus_tree;  // the place of node 0, negated
};

ALWAYS_INLINE uintptr_t place_of(const probability* node) {
    return reinterpret_cast<uintptr_t>(node) / sizeof(probability);
}

ALWAYS_INLINE tree_walk start_walk(uintptr_t tree) {
    uintptr_t minus_tree = -tree;
    asm("" : "+r"(minus_tree));  // or the compiler keeps `tree` in a register of its own as well
    return {.place = tree + 1, .minus_tree = minus_tree};
}

ALWAYS_INLINE uint32_t current_node(const tree_walk& walk) {
    return static_cast<uint32_t>(walk.place + walk.minus_tree);
}

// Two steps follow, each once for ARM and once portable:
//
// step_down decodes a bit with the current node and moves to that child.
//
// step_down_choosing does the same with the probability `offset` places further on, and returns
// `if_one` for a 1 bit and `if_one ^ change` for a 0 bit.
#ifdef __arm__

// The bits of a tree cannot be predicted, so this has no branch. It leaves the new range in
// `bound` and the bit in the carry flag.
//
// Both adaptations share one subtraction, p - (p >> 5). For a 0 bit, p is first lowered by 0x10801,
// which makes the 16 stored bits of the result equal p + ((2048 - p) >> 5).
// clang-format off
#define DECODE_BIT_AT(place)                            \
    ".syntax unified\n"                                 \
    "cmp    %[range], #1 << 24\n"                       \
    "ldrblo %[bound], [%[input]], #1\n"                 \
    "ldrh   %[chance], [" place ", " place "]\n"        \
    "movlo  %[range], %[range], lsl #8\n"               \
    "orrlo  %[code], %[bound], %[code], lsl #8\n"       \
    "mov    %[bound], %[range], lsr #11\n"              \
    "mul    %[bound], %[chance], %[bound]\n"            \
    "cmp    %[code], %[bound]\n"                        \
    "subhs  %[code], %[code], %[bound]\n"               \
    "subhs  %[bound], %[range], %[bound]\n"             \
    "sbclo  %[chance], %[chance], #0x10800\n"           \
    "sub    %[chance], %[chance], %[chance], asr #5\n"  \
    "strh   %[chance], [" place ", " place "]\n"        \
    "adc    %[node], %[minus_tree], %[node], lsl #1\n"

#define DECODE_BIT_OUTPUTS                                                      \
    [range] "+&r"(rc.range), [code] "+&r"(rc.code), [input] "+&r"(rc.input),    \
    [node] "+&r"(walk.place), [bound] "=&r"(bound), [chance] "=&r"(chance)

ALWAYS_INLINE void step_down(range_decoder& rc, tree_walk& walk) {
    uint32_t bound, chance;
    asm volatile(DECODE_BIT_AT("%[node]")
                 : DECODE_BIT_OUTPUTS
                 : [minus_tree] "r"(walk.minus_tree)
                 : "cc", "memory");
    rc.range = bound;
}

ALWAYS_INLINE uint32_t step_down_choosing(range_decoder& rc, tree_walk& walk, uint32_t offset,
                                          uint32_t if_one, uint32_t change) {
    uint32_t bound, chance;
    asm volatile(DECODE_BIT_AT("%[place]")
                 "eorlo  %[choice], %[choice], %[change]\n"
                 : DECODE_BIT_OUTPUTS, [choice] "+&r"(if_one)
                 : [minus_tree] "r"(walk.minus_tree), [place] "r"(walk.place + offset),
                   [change] "r"(change)
                 : "cc", "memory");
    rc.range = bound;
    return if_one;
}
// clang-format on

#undef DECODE_BIT_AT
#undef DECODE_BIT_OUTPUTS

#else

ALWAYS_INLINE uint32_t step_down_choosing(range_decoder& rc, tree_walk& walk, uint32_t offset,
                                          uint32_t if_one, uint32_t change) {
    auto* chance = reinterpret_cast<probability*>((walk.place + offset) * sizeof(probability));
    const bool bit = decode_bit(rc, *chance);
    walk.place = walk.minus_tree + 2 * walk.place + (bit ? 1 : 0);
    return bit ? if_one : if_one ^ change;
}

ALWAYS_INLINE void step_down(range_decoder& rc, tree_walk& walk) {
    step_down_choosing(rc, walk, 0, 0, 0);
}

#endif

// Decodes a value, most significant bit first. Unrolling saves three instructions for each bit and
// costs fourteen words of code, so each caller says how many bits a round of the loop takes.
template <uint32_t Bits, uint32_t BitsPerRound>
ALWAYS_INLINE uint32_t decode_tree(range_decoder& rc, probability* tree) {
    static_assert(Bits % BitsPerRound == 0);
    tree_walk walk = start_walk(place_of(tree));
    do {
#pragma GCC unroll 8
        for (uint32_t bit = 0; bit < BitsPerRound; ++bit) {
            step_down(rc, walk);
        }
    } while (BitsPerRound != Bits && current_node(walk) < 1 << Bits);
    return current_node(walk) - (1 << Bits);
}
