// The XZ decoder, with liblzma as the judge. The first byte says how the rest is used.
#include <lzma.h>

#include <memory>
#include <optional>

#include "decompress/xz/decompress.h"
#include "decompress/xz/lzma2.h"
#include "tests/fakes/loader.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/xz_streams.h"

namespace {

constexpr size_t output_limit = 16 * KiB;

// No checksum stands between the fuzzer and the chunks of raw LZMA2 data.
enum input_kind : uint8_t { as_it_is, with_header_checksums_mended, raw_lzma2, input_kinds };

// The checksum lies right behind the bytes that it covers. A range that does not fit in the stream
// together with its four checksum bytes is left alone, since the size may come from the fuzzer.
void mend_crc32(bytes& stream, size_t start, size_t size) {
    if (start + size + 4 <= stream.size()) {
        stream = with_word(stream, start + size, lzma_crc32(&stream[start], size, 0));
    }
}

// The output has exactly this size, so AddressSanitizer sees a write behind it.
std::optional<bytes> through_front_end(const bytes& stream, size_t output_size) {
    // This also clears printed_text, so the check below sees the messages of this run only.
    reset_loader();
    const auto output = std::make_unique<uint8_t[]>(output_size);
    const int result = xz_decompress_buffer(stream.data(), stream.size(), output.get(), output_size,
                                            [](const char* message) { printed_text += message; });
    expect((result == 0) == printed_text.empty(), "exactly the failures are reported");
    return result == 0 ? std::optional(bytes_at(output.get(), output_size)) : std::nullopt;
}

// Contents are compared only where both decoders accept the stream; a refusal by either one ends
// the test without a verdict.
void try_stream(const bytes& stream) {
    if (!through_front_end(stream, output_limit)) {
        return;
    }
    bytes theirs(output_limit);
    uint64_t memory_limit = 64 * MiB;
    size_t used = 0, size = 0;
    if (lzma_stream_buffer_decode(&memory_limit, 0, nullptr, stream.data(), &used, stream.size(),
                                  theirs.data(), &size, theirs.size()) == LZMA_OK) {
        // Both buffers now fit exactly: the input ends where liblzma stopped, and the output has
        // room for the content and no more. A refusal yields an empty optional, which equals no
        // content and so fails as well.
        expect(through_front_end(slice(stream, 0, used), size) == slice(theirs, 0, size),
               "the same content");
        expect(!through_front_end(slice(stream, 0, used - 1), size), "the same end of the stream");
        // Empty content is left out because size - 1 would wrap around.
        expect(size == 0 || !through_front_end(stream, size - 1), "no more than there is room for");
    }
}

void try_chunks(const bytes& data) {
    // The state survives from one input to the next, so a result depends on its own input only if
    // lzma2_block_reset clears what the last one left.
    static lzma2_decoder_state state;
    bytes ours(output_limit), theirs(output_limit);
    xz_buffers buffers = {data.data(), 0, static_cast<uint32_t>(data.size()),
                          ours.data(), 0, output_limit};
    state.dict_size = 4 * KiB;
    lzma2_block_reset(state);
    const bool accepted = lzma2_decode_chunks(state, buffers) == xz_stream_done;

    lzma_options_lzma options{};
    // Both decoders get the same dictionary size, so that they agree on how far back a match may
    // reach.
    options.dict_size = state.dict_size;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    size_t used = 0, size = 0;
    // The check goes one way: data that liblzma refuses may still be accepted here. Comparing the
    // slices also compares their lengths.
    if (!data.empty() && lzma_raw_buffer_decode(filters, nullptr, data.data(), &used, data.size(),
                                                theirs.data(), &size, theirs.size()) == LZMA_OK) {
        expect(accepted, "what liblzma decodes is accepted");
        expect(slice(ours, 0, buffers.out_pos) == slice(theirs, 0, size), "the same content");
    }
}

}  // namespace

std::vector<bytes> seeds() {
    const bytes content = arm_code(700) + bytes(600, 'a') + arm_code(100);
    std::vector<bytes> inputs = {bytes{raw_lzma2} + lzma2_compress(content),
                                 bytes{raw_lzma2} + lzma2_compress(noise(40))};
    for (const char* check : {"--check=none", "--check=crc32"}) {
        // The run of 600 equal bytes alone exceeds the block size of 500, so these streams have
        // more than one block.
        inputs.push_back(bytes{as_it_is} +
                         xz_compress(content, {check, "--block-size=500", "--arm", "--lzma2"}));
    }
    for (const refused_stream& row : refused_streams()) {
        inputs.push_back(bytes{with_header_checksums_mended} + row.stream);
    }
    return inputs;
}

void try_input(const bytes& input) {
    if (input.size() < 2) {  // an empty vector's data is a null pointer, which no payload is
        return;
    }
    bytes data = slice(input, 1, input.size() - 1);
    // The remainder picks the kind, so every first byte is valid: 2 and 5 both mean raw_lzma2. The
    // seeds store the enumerator itself.
    if (input[0] % input_kinds == raw_lzma2) {
        try_chunks(data);
        return;
    }
    if (input[0] % input_kinds == with_header_checksums_mended && data.size() > 12) {
        // In an XZ stream the two flag bytes follow six magic bytes, and their checksum is at 8.
        // The first block header starts at 12 with its size byte, which counts the words before
        // the checksum: a 2 there covers 8 bytes, with the checksum at 20. Later block headers are
        // not mended.
        mend_crc32(data, 6, 2);
        mend_crc32(data, 12, size_t{data[12]} * 4);
    }
    try_stream(data);
}
