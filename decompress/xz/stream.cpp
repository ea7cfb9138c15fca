/*
 * Decodes one whole .xz stream from a buffer into another and verifies it. xz_decoder_run clears
 * the state and lets run_stages go through the stream header, the blocks, the index and the
 * footer; each stage before the footer names its successor with go_to. Block data goes to the
 * LZMA2 layer, by way of the ARM branch filter if the block header asks for it. The sizes of each
 * finished block are folded into a digest, which has to equal the one built from the index.
 * xz_decoder_create and xz_decoder_release manage the three heap records involved.
 */
#include "decompress/xz/stream.h"

#include <stddef.h>

#include "decompress/heap.h"
#include "decompress/xz/branch_converter.h"
#include "decompress/xz/crc32.h"
#include "decompress/xz/lzma2.h"
#include "lib/bytes.h"
#include "lib/string.h"

namespace {

// The heap aligns its blocks to 4 bytes only.
using stream_size [[gnu::aligned(4)]] = uint64_t;

constexpr uint8_t header_magic[] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
constexpr uint8_t footer_magic[] = {'Y', 'Z'};
constexpr uint32_t stream_header_size = 12;  // and the footer's
constexpr uint32_t max_block_header_size = 1024;
constexpr uint32_t crc32_size = 4;
constexpr uint8_t check_crc32 = 1;  // 0 is no check
constexpr uint8_t index_indicator = 0x00;
// As the largest value it passes the upper bound checks in decode_block_data by itself. No size
// read from the stream can equal it, since those have at most 63 bits.
constexpr uint64_t size_absent = UINT64_MAX;

constexpr uint8_t flag_two_filters = 0x01;
constexpr uint8_t flags_refused = 0x3E;  // reserved bits, and more than two filters
constexpr uint8_t flag_compressed_size = 0x40;
constexpr uint8_t flag_uncompressed_size = 0x80;
constexpr uint8_t filter_arm = 0x07;
constexpr uint8_t filter_lzma2 = 0x21;
// The dictionary size for 39 is 3 << 30, or 3 GiB. For 40 the formula in read_filters would give 2
// << 31, which does not fit into 32 bits.
constexpr uint8_t max_dictionary_byte = 39;

// What a stage, or a piece of one, returns when its own data has been read and is sound.
constexpr xz_result complete = xz_stream_done;

enum xz_stage : uint32_t {
    stage_stream_header,
    stage_block_start,
    stage_block_header,
    stage_block_data,
    stage_block_padding,
    stage_block_check,
    stage_index,
    stage_index_padding,
    stage_index_crc32,
    stage_stream_footer,
};

enum index_field : uint32_t { index_record_count, index_unpadded_size, index_uncompressed_size };

// Stands for a whole list of block sizes, in their order, so that the index can be compared with
// the blocks without storing them.
struct size_digest {
    stream_size unpadded_sum;
    stream_size uncompressed_sum;
    uint32_t digest_crc32;

    bool operator==(const size_digest&) const = default;
};

}  // namespace

// The order of the fields matters: reset clears everything ahead of fill_size. A field that must
// start at zero belongs above it, and the pointers to the other records have to stay below it.
struct xz_decoder_state {
    xz_stage stage;
    uint32_t bit_shift;  // within a multibyte integer or a stored CRC-32
    stream_size multibyte_value;
    uint32_t in_start;
    uint32_t out_start;
    uint32_t running_crc32;  // of the block's output, then of the index
    uint32_t check_type;

    stream_size header_compressed_size;
    stream_size header_uncompressed_size;
    uint32_t header_size;

    stream_size block_compressed;
    stream_size block_uncompressed;
    stream_size block_count;
    size_digest block_digest;

    index_field index_sub_stage;
    stream_size index_size;  // without its CRC-32
    stream_size index_remaining;
    size_digest index_digest;

    uint32_t fill_pos;
    uint32_t fill_size;
    uint8_t header_bytes[max_block_header_size];

    lzma2_decoder_state* lzma2;
    bcj_filter_state* branch_filter;
    bool branch_filter_active;
};

namespace {

// The first stage and the first index field are the zeros of their enumerations, so clearing
// selects them. The pointers are kept, which allows a reset after the records are allocated.
void reset(xz_decoder_state& state) {
    static_assert(stage_stream_header == 0 && index_record_count == 0);
    memset(&state, 0, offsetof(xz_decoder_state, fill_size));
    state.fill_size = stream_header_size;
}

xz_result go_to(xz_decoder_state& state, xz_stage stage) {
    state.stage = stage;
    return complete;
}

// Takes in the previous digest along with the new sums, so that the result depends on every record
// and on their order. All three are widened to 64 bits, which leaves no padding in the bytes that
// are hashed.
void fold(size_digest& digest) {
    const uint64_t fields[] = {digest.unpadded_sum, digest.uncompressed_sum, digest.digest_crc32};
    digest.digest_crc32 =
        crc32_update(reinterpret_cast<const uint8_t*>(fields), sizeof(fields), digest.digest_crc32);
}

bool crc32_matches(const uint8_t* bytes, uint32_t length, const uint8_t* stored) {
    return crc32_update(bytes, length, 0) == read_le32(stored);
}

// Reads into multibyte_value. xz_more_needed: the bytes ran out, and a later call would go on.
xz_result xz_read_multibyte_integer(xz_decoder_state& state, const uint8_t* bytes,
                                    uint32_t& position, uint32_t size) {
    // A shift of zero marks the start of a new integer, because each continuation byte raises it
    // by 7. Both ways of completing a number or a CRC-32 put it back to zero.
    if (state.bit_shift == 0) {
        state.multibyte_value = 0;
    }
    while (position < size) {
        const uint8_t byte = bytes[position++];
        // Seven bits for each byte, lowest first: 0x80 0x01 gives 0 + (1 << 7) = 128. The pair
        // 0x80 0x00 is refused, as a single 0x00 says the same.
        state.multibyte_value |= uint64_t{byte & 0x7FU} << state.bit_shift;
        if ((byte & 0x80) == 0) {
            if (byte == 0 && state.bit_shift != 0) {
                return xz_data_corrupt;  // not the shortest form
            }
            state.bit_shift = 0;
            return complete;
        }
        state.bit_shift += 7;
        // Nine bytes carry 63 bits, so a ninth byte that announces a tenth is refused.
        if (state.bit_shift == 63) {
            return xz_data_corrupt;
        }
    }
    return xz_more_needed;
}

// Collects fill_size bytes in header_bytes, which the caller must have set beforehand. True comes
// only with the last byte, and fill_pos is then zero again for the next use.
bool xz_fill_temp_buffer(xz_decoder_state& state, xz_buffers& buffers) {
    const uint32_t count = smaller(input_left(buffers), state.fill_size - state.fill_pos);
    memcpy(state.header_bytes + state.fill_pos, buffers.in + buffers.in_pos, count);
    buffers.in_pos += count;
    state.fill_pos += count;
    if (state.fill_pos != state.fill_size) {
        return false;
    }
    state.fill_pos = 0;
    return true;
}

// Covers the input from in_start, which read_block_start put on the index indicator, up to the
// current position. The indicator and the padding thus belong to both the size and the CRC-32.
void xz_index_account(xz_decoder_state& state, const xz_buffers& buffers) {
    const uint32_t length = buffers.in_pos - state.in_start;
    state.index_size += length;
    state.running_crc32 = crc32_update(buffers.in + state.in_start, length, state.running_crc32);
}

xz_result expect_byte(xz_buffers& buffers, uint8_t expected) {
    if (input_left(buffers) == 0) {
        return xz_more_needed;
    }
    return take_byte(buffers) == expected ? complete : xz_data_corrupt;
}

// Compares from the lowest byte up: for 0x12345678 the input must hold 78 56 34 12. Success clears
// running_crc32, so the next block or the index begins with a fresh sum.
xz_result expect_running_crc32(xz_decoder_state& state, xz_buffers& buffers) {
    for (; state.bit_shift < 32; state.bit_shift += 8) {
        const auto expected = static_cast<uint8_t>(state.running_crc32 >> state.bit_shift);
        if (const xz_result result = expect_byte(buffers, expected); result != complete) {
            return result;
        }
    }
    state.running_crc32 = 0;
    state.bit_shift = 0;
    return complete;
}

// Magic (6 bytes), flags (2), CRC-32 of the flags (4).
xz_result read_stream_header(xz_decoder_state& state, xz_buffers& buffers) {
    if (!xz_fill_temp_buffer(state, buffers)) {
        return xz_more_needed;
    }
    if (memcmp(state.header_bytes, header_magic, sizeof(header_magic)) != 0) {
        return xz_wrong_format;
    }
    const uint8_t* flags = state.header_bytes + sizeof(header_magic);
    // The CRC-32 is checked before the flags are interpreted, so that damaged flags count as
    // corrupt data and not as an unsupported setting.
    if (!crc32_matches(flags, 2, flags + 2)) {
        return xz_data_corrupt;
    }
    if (flags[0] != 0 || flags[1] > check_crc32) {
        return xz_settings_not_supported;
    }
    state.check_type = flags[1];
    return go_to(state, stage_block_start);
}

xz_result read_block_start(xz_decoder_state& state, xz_buffers& buffers) {
    if (input_left(buffers) == 0) {
        return xz_more_needed;
    }
    // The byte is only looked at. A block header needs it again as its first byte, since its
    // CRC-32 covers it, while the index indicator is consumed below.
    const uint32_t size_byte = buffers.in[buffers.in_pos];
    if (size_byte == index_indicator) {
        state.in_start = buffers.in_pos++;
        return go_to(state, stage_index);
    }
    // A size byte of 2 means a header of 12 bytes. The largest, 255, gives 1024, which just fills
    // header_bytes; zero was taken as the index indicator above.
    state.header_size = state.fill_size = (size_byte + 1) * 4;
    state.fill_pos = 0;
    return go_to(state, stage_block_header);
}

bool read_optional_size(xz_decoder_state& state, xz_buffers& fields, bool present,
                        stream_size& size) {
    size = size_absent;
    if (present) {
        // The header is in memory as a whole, so an integer that runs out of bytes is an error
        // here, not a reason to wait.
        if (xz_read_multibyte_integer(state, fields.in, fields.in_pos, fields.in_size) !=
            complete) {
            return false;
        }
        size = state.multibyte_value;
    }
    return true;
}

// Each filter is its ID, the size of its properties, and those.
xz_result read_filters(xz_decoder_state& state, xz_buffers& fields) {
    // With two filters the first has to be the ARM one with no properties, and the LZMA2 filter
    // follows in either case.
    if (state.branch_filter_active) {
        if (input_left(fields) < 2 || take_byte(fields) != filter_arm) {
            return xz_settings_not_supported;
        }
        bcj_filter_reset(*state.branch_filter);
        if (take_byte(fields) != 0) {
            return xz_settings_not_supported;
        }
    }
    if (input_left(fields) < 2) {
        return xz_data_corrupt;
    }
    const uint8_t filter = take_byte(fields);
    if (filter != filter_lzma2 || take_byte(fields) != 1) {
        return xz_settings_not_supported;
    }
    if (input_left(fields) == 0) {
        return xz_data_corrupt;
    }
    const uint32_t dictionary = take_byte(fields);
    if (dictionary > max_dictionary_byte) {
        return xz_settings_not_supported;
    }
    // Two sizes for each power of two: 22 gives 2 << 22, or 8 MiB, and 23 gives 3 << 22, or 12
    // MiB. The smallest, for 0, is 4 KiB.
    state.lzma2->dict_size = (2 + dictionary % 2) << (dictionary / 2 + 11);
    lzma2_block_reset(*state.lzma2);
    return complete;
}

// Size byte, flags, optional sizes, filters, padding, CRC-32.
xz_result read_block_header(xz_decoder_state& state, xz_buffers& buffers) {
    if (!xz_fill_temp_buffer(state, buffers)) {
        return xz_more_needed;
    }
    xz_buffers fields{};
    fields.in = state.header_bytes;
    // Parsing starts behind the size byte and ends ahead of the CRC-32, so no field can be read
    // from the checksum. A header of 12 bytes has its CRC-32 at offset 8.
    fields.in_pos = 1;
    fields.in_size = state.header_size - crc32_size;
    if (!crc32_matches(fields.in, fields.in_size, fields.in + fields.in_size)) {
        return xz_data_corrupt;
    }
    const uint8_t flags = take_byte(fields);
    if ((flags & flags_refused) != 0) {
        return xz_settings_not_supported;
    }
    if (!read_optional_size(state, fields, (flags & flag_compressed_size) != 0,
                            state.header_compressed_size) ||
        !read_optional_size(state, fields, (flags & flag_uncompressed_size) != 0,
                            state.header_uncompressed_size)) {
        return xz_data_corrupt;
    }
    // This has to be set before read_filters, which uses it to decide how many filters to expect.
    state.branch_filter_active = (flags & flag_two_filters) != 0;
    if (const xz_result result = read_filters(state, fields); result != complete) {
        return result;
    }
    while (input_left(fields) != 0) {
        if (take_byte(fields) != 0) {
            return xz_settings_not_supported;
        }
    }
    state.block_compressed = state.block_uncompressed = 0;
    return go_to(state, stage_block_data);
}

bool size_agrees(uint64_t declared, uint64_t counted) {
    return declared == size_absent || declared == counted;
}

// Here a declared size must match exactly, whereas decode_block_data only stops a block that grows
// beyond it. The unpadded size counts header, compressed data and check, but not the padding.
xz_result end_block_data(xz_decoder_state& state) {
    if (!size_agrees(state.header_compressed_size, state.block_compressed) ||
        !size_agrees(state.header_uncompressed_size, state.block_uncompressed)) {
        return xz_data_corrupt;
    }
    const uint32_t check_size = state.check_type == check_crc32 ? crc32_size : 0;
    state.block_digest.unpadded_sum += state.header_size + check_size + state.block_compressed;
    state.block_digest.uncompressed_sum += state.block_uncompressed;
    fold(state.block_digest);
    ++state.block_count;
    return go_to(state, stage_block_padding);
}

xz_result decode_block_data(xz_decoder_state& state, xz_buffers& buffers) {
    state.in_start = buffers.in_pos;
    state.out_start = buffers.out_pos;
    const xz_result result = state.branch_filter_active
                                 ? bcj_filter_step(*state.branch_filter, *state.lzma2, buffers)
                                 : lzma2_decode_chunks(*state.lzma2, buffers);
    const uint32_t produced = buffers.out_pos - state.out_start;
    state.block_compressed += buffers.in_pos - state.in_start;
    state.block_uncompressed += produced;
    // An undeclared size is size_absent, which no count exceeds.
    if (state.block_compressed > state.header_compressed_size ||
        state.block_uncompressed > state.header_uncompressed_size) {
        return xz_data_corrupt;
    }
    // The check is taken over the output of this step, after the branch filter if there is one.
    if (state.check_type == check_crc32) {
        state.running_crc32 =
            crc32_update(buffers.out + state.out_start, produced, state.running_crc32);
    }
    return result == complete ? end_block_data(state) : result;
}

xz_result read_block_padding(xz_decoder_state& state, xz_buffers& buffers) {
    // The count has been folded into the digest already, so it can serve to track the padding.
    // Headers are multiples of 4 bytes, so the data alone decides: 13 bytes need three zeros, 16
    // need none.
    for (; state.block_compressed % 4 != 0; ++state.block_compressed) {
        if (const xz_result result = expect_byte(buffers, 0); result != complete) {
            return result;
        }
    }
    return go_to(state, stage_block_check);
}

// Without a check there is nothing to read, and the next block or the index follows directly.
xz_result read_block_check(xz_decoder_state& state, xz_buffers& buffers) {
    const xz_result result =
        state.check_type == check_crc32 ? expect_running_crc32(state, buffers) : complete;
    return result == complete ? go_to(state, stage_block_start) : result;
}

xz_result read_index(xz_decoder_state& state, xz_buffers& buffers) {
    // The first round reads the record count, and index_remaining is still zero before it, so the
    // test has to come last. A stream without blocks leaves the loop after that round.
    do {
        const xz_result result =
            xz_read_multibyte_integer(state, buffers.in, buffers.in_pos, buffers.in_size);
        if (result != complete) {
            return result;
        }
        switch (state.index_sub_stage) {
        case index_record_count:
            state.index_remaining = state.multibyte_value;
            // Equality with the number of decoded blocks also bounds the rounds of this loop.
            if (state.index_remaining != state.block_count) {
                return xz_data_corrupt;
            }
            state.index_sub_stage = index_unpadded_size;
            break;
        case index_unpadded_size:
            state.index_digest.unpadded_sum += state.multibyte_value;
            state.index_sub_stage = index_uncompressed_size;
            break;
        case index_uncompressed_size:
            state.index_digest.uncompressed_sum += state.multibyte_value;
            fold(state.index_digest);
            --state.index_remaining;
            state.index_sub_stage = index_unpadded_size;
            break;
        }
    } while (state.index_remaining != 0);
    return go_to(state, stage_index_padding);
}

xz_result read_index_padding(xz_decoder_state& state, xz_buffers& buffers) {
    // The indicator is counted as well: an index without records has 2 bytes and takes two zeros.
    // The digests are compared only after this, when all records are in.
    while ((state.index_size + (buffers.in_pos - state.in_start)) % 4 != 0) {
        if (const xz_result result = expect_byte(buffers, 0); result != complete) {
            return result;
        }
    }
    xz_index_account(state, buffers);
    return state.block_digest == state.index_digest ? go_to(state, stage_index_crc32)
                                                    : xz_data_corrupt;
}

xz_result read_index_crc32(xz_decoder_state& state, xz_buffers& buffers) {
    const xz_result result = expect_running_crc32(state, buffers);
    // Block headers have changed fill_size, so it is set again for the footer.
    state.fill_size = stream_header_size;
    return result == complete ? go_to(state, stage_stream_footer) : result;
}

// CRC-32 of the next two fields (4 bytes), backward size (4), flags (2), magic (2).
xz_result read_stream_footer(xz_decoder_state& state, xz_buffers& buffers) {
    if (!xz_fill_temp_buffer(state, buffers)) {
        return xz_more_needed;
    }
    const uint8_t* footer = state.header_bytes;
    // The backward size is the index's size in words minus one, and that word is its CRC-32.
    const bool sound = memcmp(footer + 10, footer_magic, sizeof(footer_magic)) == 0 &&
                       crc32_matches(footer + 4, 6, footer) &&
                       state.index_size / 4 == read_le32(footer + 4) && footer[8] == 0 &&
                       footer[9] == state.check_type;
    return sound ? complete : xz_data_corrupt;
}

xz_result run_stage(xz_decoder_state& state, xz_buffers& buffers) {
    switch (state.stage) {
    case stage_stream_header:
        return read_stream_header(state, buffers);
    case stage_block_start:
        return read_block_start(state, buffers);
    case stage_block_header:
        return read_block_header(state, buffers);
    case stage_block_data:
        return decode_block_data(state, buffers);
    case stage_block_padding:
        return read_block_padding(state, buffers);
    case stage_block_check:
        return read_block_check(state, buffers);
    case stage_index:
        return read_index(state, buffers);
    case stage_index_padding:
        return read_index_padding(state, buffers);
    case stage_index_crc32:
        return read_index_crc32(state, buffers);
    case stage_stream_footer:
        break;
    }
    return read_stream_footer(state, buffers);
}

xz_result run_stages(xz_decoder_state& state, xz_buffers& buffers) {
    for (;;) {
        // Noted before the stage runs: the footer returns complete like the others but sets no
        // further stage, so without this it would be run again.
        const bool last = state.stage == stage_stream_footer;
        const xz_result result = run_stage(state, buffers);
        if (result != complete || last) {
            return result;
        }
    }
}

template <typename Record>
Record* allocate() {
    // Keeps a record from needing more alignment than a pointer; stream_size exists so that the
    // 64-bit fields comply. The memory comes without initial values.
    static_assert(alignof(Record) <= alignof(void*));
    return static_cast<Record*>(heap_alloc(sizeof(Record)));
}

}  // namespace

// Returns nullptr if any of the three allocations fails, after freeing those that succeeded. The
// LZMA2 and filter records stay unset until a block header resets them.
xz_decoder_state* xz_decoder_create() {
    auto* state = allocate<xz_decoder_state>();
    if (state == nullptr) {
        return nullptr;
    }
    state->branch_filter = allocate<bcj_filter_state>();
    if (state->branch_filter != nullptr) {
        state->lzma2 = allocate<lzma2_decoder_state>();
        if (state->lzma2 != nullptr) {
            reset(*state);
            return state;
        }
        heap_free(state->branch_filter);
    }
    heap_free(state);
    return nullptr;
}

// The pointers are read from the state itself, so it has to be valid, and it is freed last.
void xz_decoder_release(xz_decoder_state* state) {
    heap_free(state->lzma2);
    heap_free(state->branch_filter);
    heap_free(state);
}

// Handles a complete stream in one call and can be used again for another, as nothing carries
// over. On failure both positions return to where they were, although output bytes may have been
// written.
xz_result xz_decoder_run(xz_decoder_state& state, xz_buffers& buffers) {
    reset(state);
    const uint32_t in_pos = buffers.in_pos;
    const uint32_t out_pos = buffers.out_pos;
    xz_result result = run_stages(state, buffers);
    // No later call can supply more, so a shortage is final. Used-up input means a truncated
    // stream; input left over means that the output space was too small.
    if (result == xz_more_needed) {
        result = input_left(buffers) == 0 ? xz_data_corrupt : xz_no_progress;
    }
    if (result != xz_stream_done) {
        buffers.in_pos = in_pos;
        buffers.out_pos = out_pos;
    }
    return result;
}
