#include "decompress/xz/lzma.h"

#include "decompress/xz/range_decoder.h"
#include "lib/bytes.h"

namespace {

// The states below this one follow a literal, the others some kind of match.
constexpr uint32_t literal_states = 7;

constexpr uint8_t state_after_literal[lzma_states] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 4, 5};

constexpr uint32_t state_after_match(uint32_t state) {
    return state < literal_states ? 7 : 10;
}

constexpr uint32_t state_after_long_rep(uint32_t state) {
    return state < literal_states ? 8 : 11;
}

constexpr uint32_t state_after_short_rep(uint32_t state) {
    return state < literal_states ? 9 : 11;
}

constexpr uint32_t min_match_length = 2;
constexpr uint32_t first_slot_with_extra_bits = 4;
constexpr uint32_t first_slot_with_direct_bits = 14;
constexpr uint32_t align_bits = 4;

// A reverse tree is walked like any other; its value is the path read backwards.
constexpr uint32_t max_reverse_bits = 5;
constexpr uint8_t reversed_bits[1 << max_reverse_bits] = {
    0, 16, 8, 24, 4, 20, 12, 28, 2, 18, 10, 26, 6, 22, 14, 30,
    1, 17, 9, 25, 5, 21, 13, 29, 3, 19, 11, 27, 7, 23, 15, 31,
};

ALWAYS_INLINE uint32_t decode_reverse_tree(range_decoder& rc, uintptr_t tree, uint32_t bits) {
    tree_walk walk = start_walk(tree);
    uint32_t left = bits;
    do {
        step_down(rc, walk);
    } while (--left != 0);
    return reversed_bits[(current_node(walk) << (max_reverse_bits - bits)) % sizeof(reversed_bits)];
}

// What every symbol needs, taken out of the record for one run so that it can stay in registers.
struct lzma_run {
    range_decoder rc;
    uint32_t dict_pos;
    uint32_t lzma_state;
    uint32_t previous_byte;
};

// After a match, the byte that would have continued it selects the probabilities, until the first
// bit in which the literal differs from it.
ALWAYS_INLINE uint32_t decode_matched_literal(range_decoder& rc, probability* coder,
                                              uint32_t match_byte) {
    tree_walk walk = start_walk(place_of(coder));
    uint32_t offset = 0x100;  // 0 from the first difference on
    do {
#pragma GCC unroll 2
        for (uint32_t shift = 1; shift <= 2; ++shift) {
            const uint32_t match_bit = offset & (match_byte << shift);
            offset = step_down_choosing(rc, walk, offset + match_bit, match_bit, offset);
        }
        match_byte <<= 2;
    } while (current_node(walk) < 0x100);
    return current_node(walk) % 0x100;
}

ALWAYS_INLINE void decode_literal(lzma2_decoder_state& state, lzma_run& run) {
    const uint32_t context =
        ((run.dict_pos & state.lp_mask) << 8 | run.previous_byte) >> (8 - state.lc);
    probability* coder = state.probabilities.literal[context];
    if (run.lzma_state < literal_states) {
        run.previous_byte = decode_tree<8, 4>(run.rc, coder);
    } else {
        const uint8_t match_byte = state.dict_base[run.dict_pos - state.rep0 - 1];
        run.previous_byte = decode_matched_literal(run.rc, coder, match_byte);
    }
    state.dict_base[run.dict_pos++] = static_cast<uint8_t>(run.previous_byte);
    run.lzma_state = state_after_literal[run.lzma_state];
}

ALWAYS_INLINE uint32_t lzma_decode_length(range_decoder& rc, length_coder& coder,
                                          uint32_t position_state) {
    probability* tree = coder.low[position_state];
    uint32_t shortest = min_match_length;
    if (decode_bit(rc, coder.choice)) {
        if (decode_bit(rc, coder.choice2)) {
            return min_match_length + 16 + decode_tree<8, 1>(rc, coder.high);
        }
        tree = coder.mid[position_state];
        shortest += 8;
    }
    return shortest + decode_tree<3, 3>(rc, tree);
}

// Returns the distance minus one.
ALWAYS_INLINE uint32_t decode_distance(range_decoder& rc, lzma_probabilities& model,
                                       uint32_t length) {
    const uint32_t length_class = smaller<uint32_t>(length - min_match_length, 3);
    const uint32_t slot = decode_tree<6, 6>(rc, model.pos_slot[length_class]);
    if (slot < first_slot_with_extra_bits) {
        return slot;
    }
    // The slot gives the two highest bits. Of the others, only the lowest have a model.
    uint32_t modelled_bits = slot / 2 - 1;
    uint32_t distance = 2 + slot % 2;
    uintptr_t tree = 0;
    if (slot < first_slot_with_direct_bits) {
        tree = place_of(model.spec_pos) + (distance << modelled_bits) - slot - 1;
    } else {
        for (uint32_t left = modelled_bits - align_bits; left != 0; --left) {
            distance = decode_direct_bit(rc, distance);
        }
        tree = place_of(model.align);
        modelled_bits = align_bits;
    }
    return (distance << modelled_bits) + decode_reverse_tree(rc, tree, modelled_bits);
}

// Moves one of the three older distances to the front.
ALWAYS_INLINE void recall_distance(lzma2_decoder_state& state, lzma_run& run) {
    uint32_t distance = state.rep1;
    if (decode_bit(run.rc, state.probabilities.is_rep_g1[run.lzma_state])) {
        distance = state.rep2;
        if (decode_bit(run.rc, state.probabilities.is_rep_g2[run.lzma_state])) {
            distance = state.rep3;
            state.rep3 = state.rep2;
        }
        state.rep2 = state.rep1;
    }
    state.rep1 = state.rep0;
    state.rep0 = distance;
}

// Decodes a match, whose distance ends up in rep0, and returns its length.
ALWAYS_INLINE uint32_t decode_match(lzma2_decoder_state& state, lzma_run& run,
                                    uint32_t position_state) {
    lzma_probabilities& model = state.probabilities;
    const bool repeated = decode_bit(run.rc, model.is_rep[run.lzma_state]);
    if (repeated) {
        if (decode_bit(run.rc, model.is_rep_g0[run.lzma_state])) {
            recall_distance(state, run);
        } else if (!decode_bit(run.rc, model.is_rep0_long[run.lzma_state][position_state])) {
            run.lzma_state = state_after_short_rep(run.lzma_state);
            return 1;
        }
        run.lzma_state = state_after_long_rep(run.lzma_state);
    } else {
        run.lzma_state = state_after_match(run.lzma_state);
    }
    const uint32_t length = lzma_decode_length(
        run.rc, repeated ? model.rep_len_coder : model.len_coder, position_state);
    if (!repeated) {
        state.rep3 = state.rep2;
        state.rep2 = state.rep1;
        state.rep1 = state.rep0;
        state.rep0 = decode_distance(run.rc, model, length);
    }
    return length;
}

// Copies as much of a match at rep0 as fits below dict_limit, which is at least one byte. It goes
// byte by byte because a match may read what it has just written.
ALWAYS_INLINE void lzma_copy_match(lzma2_decoder_state& state, lzma_run& run, uint32_t length) {
    const uint32_t count = smaller(state.dict_limit - run.dict_pos, length);
    state.match_len_pending = length - count;
    uint8_t* to = state.dict_base + run.dict_pos;
    const uint8_t* from = to - state.rep0 - 1;
    const uint8_t* end = to + count;
    run.dict_pos += count;
    do {
        run.previous_byte = *from++;
        *to++ = static_cast<uint8_t>(run.previous_byte);
    } while (to != end);
}

}  // namespace

void range_decoder_reset(lzma2_decoder_state& state) {
    state.rc_range = UINT32_MAX;
    state.rc_code = 0;
    state.rc_init_pending = rc_init_bytes;
}

void lzma_state_reset(lzma2_decoder_state& state) {
    state.lzma_state = 0;
    state.rep0 = state.rep1 = state.rep2 = state.rep3 = 0;
    auto* all = reinterpret_cast<probability*>(&state.probabilities);
    for (uint32_t i = 0; i < sizeof(lzma_probabilities) / sizeof(probability); ++i) {
        all[i] = probability_one / 2;
    }
    range_decoder_reset(state);
}

bool lzma_decode_symbols(lzma2_decoder_state& state) {
    lzma_probabilities& model = state.probabilities;
    const uint8_t* last_start = state.rc_input + state.rc_input_limit;
    lzma_run run = {
        .rc = {state.rc_range, state.rc_code, state.rc_input + state.rc_input_pos},
        .dict_pos = state.dict_pos,
        .lzma_state = state.lzma_state,
        .previous_byte = state.dict_filled != 0 ? state.dict_base[state.dict_pos - 1] : 0U,
    };

    if (run.dict_pos < state.dict_limit && state.match_len_pending != 0) {
        lzma_copy_match(state, run, state.match_len_pending);
    }
    while (run.dict_pos < state.dict_limit && run.rc.input <= last_start) {
        const uint32_t position_state = run.dict_pos & state.pb_mask;
        if (!decode_bit(run.rc, model.is_match[run.lzma_state][position_state])) {
            decode_literal(state, run);
            continue;
        }
        const uint32_t length = decode_match(state, run, position_state);
        // LZMA's end marker, the distance 0xFFFFFFFF, has no place in LZMA2 and fails here too.
        if (state.rep0 >= run.dict_pos || state.rep0 >= state.dict_size) {
            return false;
        }
        lzma_copy_match(state, run, length);
    }
    normalise(run.rc);

    state.rc_range = run.rc.range;
    state.rc_code = run.rc.code;
    state.rc_input_pos = static_cast<uint32_t>(run.rc.input - state.rc_input);
    state.dict_filled = state.dict_pos = run.dict_pos;
    state.lzma_state = run.lzma_state;
    return true;
}
