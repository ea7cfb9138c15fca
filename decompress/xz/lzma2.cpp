/*
 * Decodes the chunks of one LZMA2 block as a state machine whose progress is kept in
 * lzma2_decoder_state. lzma2_decode_chunks repeats run_stage until the end byte, an error or a
 * shortage stops it. A control byte chooses the resets and leads through the size bytes to a
 * stored copy or an LZMA run, which feeds lzma_decode_symbols from the input directly or, near its
 * end, from temp_buf. The output doubles as the dictionary, so both kinds of chunk advance
 * dict_pos and then out_pos. lzma2_block_reset has to come before each block.
 */
#include "decompress/xz/lzma2.h"

#include "lib/bytes.h"
#include "lib/string.h"

namespace {

// Control bytes. Each of the last four is the first of 32, whose low bits are part of a size.
constexpr uint8_t control_end = 0x00;
constexpr uint8_t control_copy_with_dict_reset = 0x01;
constexpr uint8_t control_copy = 0x02;
constexpr uint8_t control_lzma = 0x80;
constexpr uint8_t control_lzma_with_state_reset = 0xA0;
constexpr uint8_t control_lzma_with_properties = 0xC0;
constexpr uint8_t control_lzma_with_dict_reset = 0xE0;
constexpr uint8_t control_size_bits = 0x1F;

// The properties byte is (pb * 5 + lp) * 9 + lc.
constexpr uint32_t lp_weight = 9;
constexpr uint32_t pb_weight = 5 * lp_weight;
constexpr uint32_t max_properties = 5 * pb_weight - 1;

// starved leaves the stage as it is, so that a later call resumes there.
enum class progress { go_on, starved, corrupt, ended };

// Positions count from the current output position, so earlier output lies outside the new
// dictionary. Properties become compulsory again: after control byte 0x01, LZMA chunks below 0xC0
// are refused until one brings properties.
void reset_dictionary(lzma2_decoder_state& state, const xz_buffers& buffers) {
    state.require_dict_reset = false;
    state.require_properties = true;
    state.dict_base = buffers.out + buffers.out_pos;
    state.dict_end = output_left(buffers);
    state.dict_flushed = state.dict_pos = state.dict_limit = state.dict_filled = 0;
}

progress read_control(lzma2_decoder_state& state, xz_buffers& buffers) {
    const uint8_t control = take_byte(buffers);
    if (control == control_end) {
        return progress::ended;
    }
    if (control == control_copy_with_dict_reset || control >= control_lzma_with_dict_reset) {
        reset_dictionary(state, buffers);
    } else if (state.require_dict_reset) {
        return progress::corrupt;
    }

    if (control < control_lzma) {
        // A stored chunk has one size only, which goes through the compressed size bytes. Control
        // bytes 0x03 to 0x7F are refused below.
        state.chunk_stage = chunk_csize_hi;
        state.chunk_next_stage = chunk_copy;
        return control <= control_copy ? progress::go_on : progress::corrupt;
    }

    // Bits 16 to 20 of the size minus one. Control byte 0xE1 and size bytes 0x00 0x00 give 0x10000
    // + 1 = 65537; the largest size is 0x1FFFFF + 1, or 2 MiB.
    state.chunk_uncompressed_left = (control & control_size_bits) << 16;
    state.chunk_stage = chunk_usize_hi;
    if (control >= control_lzma_with_properties) {
        state.require_properties = false;
        // The state reset is left to read_properties, which does it once lc, lp and pb are set.
        state.chunk_next_stage = chunk_properties;
        return progress::go_on;
    }
    if (state.require_properties) {
        return progress::corrupt;
    }
    state.chunk_next_stage = chunk_rc_init;
    if (control >= control_lzma_with_state_reset) {
        lzma_state_reset(state);
    }
    return progress::go_on;
}

// Takes whole multiples of the weight out of the value and counts them. There are at most four.
uint32_t take_digit(uint32_t& value, uint32_t weight) {
    uint32_t digit = 0;
    for (; value >= weight; value -= weight) {
        ++digit;
    }
    return digit;
}

progress read_properties(lzma2_decoder_state& state, xz_buffers& buffers) {
    uint32_t properties = take_byte(buffers);
    if (properties > max_properties) {
        return progress::corrupt;
    }
    // For 0x5D, which is 93, two times 45 leaves 3: pb = 2, lp = 0 and lc = 3, hence pb_mask = 3
    // and lp_mask = 0.
    const uint32_t pb = take_digit(properties, pb_weight);
    const uint32_t lp = take_digit(properties, lp_weight);
    const uint32_t lc = properties;
    // The literal table has 16 rows, which is all that four context bits can tell apart.
    if (lc + lp > max_literal_context_bits) {
        return progress::corrupt;
    }
    state.pb_mask = (1 << pb) - 1;
    state.lp_mask = (1 << lp) - 1;
    state.lc = lc;
    lzma_state_reset(state);
    state.chunk_stage = chunk_rc_init;
    return state.chunk_compressed_left < rc_init_bytes ? progress::corrupt : progress::go_on;
}

progress start_range_decoder(lzma2_decoder_state& state, xz_buffers& buffers) {
    if (state.chunk_compressed_left < rc_init_bytes) {
        return progress::corrupt;
    }
    // rc_init_pending survives a starved call, so the next one goes on with the byte that was
    // lacking. The compressed size is lowered once, behind the last byte.
    for (; state.rc_init_pending != 0; --state.rc_init_pending) {
        if (input_left(buffers) == 0) {
            return progress::starved;
        }
        state.rc_code = state.rc_code << 8 | take_byte(buffers);
    }
    state.chunk_compressed_left -= rc_init_bytes;
    state.chunk_stage = chunk_lzma_run;
    return progress::go_on;
}

bool decode_from(lzma2_decoder_state& state, const uint8_t* input, uint32_t position,
                 uint32_t limit) {
    state.rc_input = input;
    state.rc_input_pos = position;
    state.rc_input_limit = limit;
    return lzma_decode_symbols(state);
}

// The symbol decoder reads ahead without a bound, so the last bytes of the input are decoded from
// temp_buf, where zeros follow them. Bytes stay held in temp_buf while they are not used up.
bool decode_held_bytes(lzma2_decoder_state& state, xz_buffers& buffers) {
    const uint32_t held = state.temp_size;
    // Fewer than max_symbol_input bytes are ever held, and no more than the chunk has left, so
    // wanted - held cannot wrap. With 10 held and 32 appended the limit becomes 21, which is
    // beyond the held bytes.
    const uint32_t wanted = smaller(2 * max_symbol_input, state.chunk_compressed_left);
    const uint32_t appended = smaller(wanted - held, input_left(buffers));
    const uint32_t filled = held + appended;
    memcpy(state.temp_buf + held, buffers.in + buffers.in_pos, appended);

    uint32_t limit = filled;
    // The rest of the chunk is all here, so a symbol may start right up to its end. At most 42 of
    // the 63 bytes are filled, which leaves the 21 readable bytes that the decoder requires.
    if (filled == state.chunk_compressed_left) {
        memset(state.temp_buf + filled, 0, sizeof(state.temp_buf) - filled);
    } else if (filled < max_symbol_input) {
        // More of the chunk is to come, but a symbol might need more than there is. The input is
        // used up at this point.
        state.temp_size = filled;
        buffers.in_pos += appended;
        return true;
    } else {
        limit -= max_symbol_input;
    }
    // A position behind the filled bytes means that the symbols needed more than the chunk holds.
    if (!decode_from(state, state.temp_buf, 0, limit) || state.rc_input_pos > filled) {
        return false;
    }

    const uint32_t used = state.rc_input_pos;
    state.chunk_compressed_left -= used;
    // Appended bytes were only copied so far. With 10 held, using 25 takes 15 from the input;
    // using 6 keeps 4 held and leaves the input where it was.
    if (used < held) {
        state.temp_size = held - used;
        memmove(state.temp_buf, state.temp_buf + used, state.temp_size);
    } else {
        buffers.in_pos += used - held;
        state.temp_size = 0;
    }
    return true;
}

bool decode_in_place(lzma2_decoder_state& state, xz_buffers& buffers) {
    // The caller ensures max_symbol_input bytes of input, or this would wrap. A symbol that starts
    // at the limit can run into the bytes behind the chunk, hence the check of the amount used.
    const uint32_t room =
        smaller(state.chunk_compressed_left, input_left(buffers) - max_symbol_input);
    if (!decode_from(state, buffers.in, buffers.in_pos, buffers.in_pos + room)) {
        return false;
    }
    const uint32_t used = state.rc_input_pos - buffers.in_pos;
    if (used > state.chunk_compressed_left) {
        return false;
    }
    state.chunk_compressed_left -= used;
    buffers.in_pos += used;
    return true;
}

bool feed_and_decode(lzma2_decoder_state& state, xz_buffers& buffers) {
    // With no compressed bytes left, the range decoder can still owe output. Going through
    // temp_buf gives it zeros instead of the next chunk's bytes.
    if (state.temp_size != 0 || state.chunk_compressed_left == 0) {
        if (!decode_held_bytes(state, buffers)) {
            return false;
        }
        if (state.temp_size != 0) {
            return true;
        }
    }
    if (input_left(buffers) >= max_symbol_input && !decode_in_place(state, buffers)) {
        return false;
    }
    if (input_left(buffers) < max_symbol_input) {
        // These bytes leave the input now, but stay counted in chunk_compressed_left until they
        // are decoded.
        state.temp_size = smaller(input_left(buffers), state.chunk_compressed_left);
        memcpy(state.temp_buf, buffers.in + buffers.in_pos, state.temp_size);
        buffers.in_pos += state.temp_size;
    }
    return true;
}

// The bytes are in their place already; they only have to be counted.
uint32_t flush_dictionary(lzma2_decoder_state& state, xz_buffers& buffers) {
    const uint32_t produced = state.dict_pos - state.dict_flushed;
    state.dict_flushed = state.dict_pos;
    buffers.out_pos += produced;
    return produced;
}

progress run_lzma(lzma2_decoder_state& state, xz_buffers& buffers) {
    const uint32_t wanted = smaller(output_left(buffers), state.chunk_uncompressed_left);
    state.dict_limit = state.dict_pos + smaller(state.dict_end - state.dict_pos, wanted);
    if (!feed_and_decode(state, buffers)) {
        return progress::corrupt;
    }
    state.chunk_uncompressed_left -= flush_dictionary(state, buffers);

    if (state.chunk_uncompressed_left == 0) {
        // A sound chunk ends with its input used up exactly, no match reaching past its size, and
        // a code of zero.
        if (state.chunk_compressed_left != 0 || state.match_len_pending != 0 ||
            state.rc_code != 0) {
            return progress::corrupt;
        }
        range_decoder_reset(state);
        state.chunk_stage = chunk_control;
        return progress::go_on;
    }
    // If the held bytes are the whole rest of the chunk, the run can go on without input.
    const bool input_ended =
        input_left(buffers) == 0 && state.temp_size < state.chunk_compressed_left;
    return output_left(buffers) == 0 || input_ended ? progress::starved : progress::go_on;
}

progress copy_stored_bytes(lzma2_decoder_state& state, xz_buffers& buffers) {
    const uint32_t count =
        smaller(state.chunk_compressed_left, smaller(input_left(buffers), output_left(buffers)));
    memmove(state.dict_base + state.dict_pos, buffers.in + buffers.in_pos, count);
    buffers.in_pos += count;
    // Stored bytes count as dictionary content too, so that later matches can copy them.
    state.dict_filled = state.dict_pos += count;
    state.chunk_compressed_left -= flush_dictionary(state, buffers);
    if (state.chunk_compressed_left != 0) {
        return progress::starved;
    }
    state.chunk_stage = chunk_control;
    return progress::go_on;
}

// The stages that call take_byte unchecked rely on lzma2_decode_chunks, which enters them only
// while there is input.
progress run_stage(lzma2_decoder_state& state, xz_buffers& buffers) {
    switch (state.chunk_stage) {
    case chunk_control:
        return read_control(state, buffers);
    case chunk_usize_hi:
        state.chunk_uncompressed_left += take_byte(buffers) << 8;
        state.chunk_stage = chunk_usize_lo;
        break;
    case chunk_usize_lo:
        state.chunk_uncompressed_left += take_byte(buffers) + 1;
        state.chunk_stage = chunk_csize_hi;
        break;
    case chunk_csize_hi:
        state.chunk_compressed_left = take_byte(buffers) << 8;
        state.chunk_stage = chunk_csize_lo;
        break;
    case chunk_csize_lo:
        state.chunk_compressed_left += take_byte(buffers) + 1;
        state.chunk_stage = state.chunk_next_stage;
        break;
    case chunk_properties:
        return read_properties(state, buffers);
    case chunk_rc_init:
        return start_range_decoder(state, buffers);
    case chunk_lzma_run:
        return run_lzma(state, buffers);
    case chunk_copy:
        return copy_stored_bytes(state, buffers);
    }
    return progress::go_on;
}

}  // namespace

// The first chunk must now reset the dictionary, which in turn demands properties before any LZMA
// chunk. An end byte right away is still accepted, as an empty block.
void lzma2_block_reset(lzma2_decoder_state& state) {
    state.chunk_stage = chunk_control;
    state.match_len_pending = 0;
    state.require_dict_reset = true;
    state.temp_size = 0;
}

xz_result lzma2_decode_chunks(lzma2_decoder_state& state, xz_buffers& buffers) {
    // A run can still finish its chunk from held bytes when the input is used up.
    while (input_left(buffers) != 0 || state.chunk_stage == chunk_lzma_run) {
        switch (run_stage(state, buffers)) {
        case progress::go_on:
            break;
        case progress::starved:
            return xz_more_needed;
        case progress::corrupt:
            return xz_data_corrupt;
        case progress::ended:
            return xz_stream_done;
        }
    }
    return xz_more_needed;
}
