// The LZMA symbol decoder, and the record that it shares with the LZMA2 chunk layer.
//
// The dictionary is the output buffer itself. Positions in it never wrap.
#pragma once

#include <stdint.h>

// The chance of a 0 bit, in units of 1/2048.
using probability = uint16_t;

inline constexpr uint32_t lzma_states = 12;
inline constexpr uint32_t max_position_states = 16;
inline constexpr uint32_t max_literal_context_bits = 4;
inline constexpr uint32_t rc_init_bytes = 5;

// The most input that one symbol and the normalisation that closes a run can consume.
inline constexpr uint32_t max_symbol_input = 21;

struct length_coder {
    probability choice;
    probability choice2;
    probability low[max_position_states][8];
    probability mid[max_position_states][8];
    probability high[256];
};

struct lzma_probabilities {
    probability is_match[lzma_states][max_position_states];
    probability is_rep[lzma_states];
    probability is_rep_g0[lzma_states];
    probability is_rep_g1[lzma_states];
    probability is_rep_g2[lzma_states];
    probability is_rep0_long[lzma_states][max_position_states];
    probability pos_slot[4][64];
    probability spec_pos[114];
    probability align[16];
    length_coder len_coder;
    length_coder rep_len_coder;
    probability literal[1 << max_literal_context_bits][0x300];
};
static_assert(sizeof(lzma_probabilities) == 14134 * sizeof(probability));

// What the input holds next.
enum lzma2_stage : uint32_t {
    chunk_control,
    chunk_usize_hi,
    chunk_usize_lo,
    chunk_csize_hi,
    chunk_csize_lo,
    chunk_properties,
    chunk_rc_init,
    chunk_lzma_run,
    chunk_copy,
};

struct lzma2_decoder_state {
    uint32_t rc_range;
    uint32_t rc_code;
    uint32_t rc_init_pending;
    const uint8_t* rc_input;  // the input buffer or temp_buf
    uint32_t rc_input_pos;
    uint32_t rc_input_limit;  // the last position at which a symbol may start

    uint8_t* dict_base;
    uint32_t dict_flushed;  // bytes already counted as output
    uint32_t dict_pos;
    uint32_t dict_filled;
    uint32_t dict_limit;  // a run writes nothing at or beyond this position
    uint32_t dict_end;
    uint32_t dict_size;  // from the block header; bounds the match distances

    lzma2_stage chunk_stage;
    lzma2_stage chunk_next_stage;  // taken after the size bytes
    uint32_t chunk_uncompressed_left;
    uint32_t chunk_compressed_left;
    bool require_dict_reset;
    bool require_properties;

    uint32_t rep0, rep1, rep2, rep3;  // the latest match distances, each minus one
    uint32_t lzma_state;
    uint32_t match_len_pending;
    uint32_t lc;
    uint32_t lp_mask;
    uint32_t pb_mask;
    lzma_probabilities probabilities;

    uint32_t temp_size;
    uint8_t temp_buf[3 * max_symbol_input];
};

void range_decoder_reset(lzma2_decoder_state& state);
void lzma_state_reset(lzma2_decoder_state& state);

// Decodes until dict_limit is reached or rc_input_limit is passed. The input must be readable for
// max_symbol_input bytes from rc_input_limit on. False: a match reached outside the dictionary.
[[nodiscard]] bool lzma_decode_symbols(lzma2_decoder_state& state);
