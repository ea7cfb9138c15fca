#include <gtest/gtest.h>

#include "decompress/xz/lzma2.h"
#include "tests/fakes/loader.h"
#include "tests/support/xz_streams.h"

namespace {

bytes small_stream() {
    return xz_compress(arm_code(900), {"--block-size=500", "--arm", "--lzma2"});
}

TEST(XzDecoder, ReproducesWhatXzMadeAndStopsAtTheFooter) {
    for (const auto& [name, stream, content] : accepted_streams()) {
        SCOPED_TRACE(name);
        const decoded result = decode_bounded(stream + bytes(4, 0xFF), content.size());
        EXPECT_EQ(result.result, xz_stream_done);
        EXPECT_TRUE(result.content == content);
        EXPECT_EQ(result.input_used, stream.size());
    }
}

TEST(XzDecoder, CallsEveryTruncationCorruptAndPutsThePositionsBack) {
    const bytes stream = small_stream();
    for (size_t size = 0; size < stream.size(); ++size) {
        const decoded result = decode_bounded(slice(stream, 0, size), 1000);
        EXPECT_EQ(result.result, xz_data_corrupt) << size;
        EXPECT_EQ(result.input_used + result.content.size(), 0U) << size;
    }
}

TEST(XzDecoder, NeverDeliversOtherBytesAfterABitHasFlipped) {
    const bytes stream = small_stream();
    const bytes content = arm_code(900);
    size_t accepted = 0;
    for (size_t bit = 0; bit < stream.size() * 8; ++bit) {
        bytes damaged = stream;
        damaged[bit / 8] ^= 1 << bit % 8;
        const decoded result = decode_bounded(damaged, 64 * KiB);
        if (result.result == xz_stream_done) {
            EXPECT_TRUE(result.content == content) << bit;
            ++accepted;
        }
    }
    EXPECT_EQ(accepted, 2 * 8U) << "only the range coder's first byte, in each block, is free";
}

TEST(XzDecoder, StopsAtTheEndOfTheOutputSpace) {
    for (const bytes& content : {arm_code(5000), noise(5000), bytes(5000, 0) + noise(50)}) {
        EXPECT_EQ(decode_bounded(xz_compress(content, {}), 4000).result, xz_no_progress);
    }
}

// In a whole stream, the index and the footer keep the decoder away from the input's end.
TEST(Lzma2, DecodesDataThatEndsWithTheInputWithoutReadingBeyondIt) {
    for (size_t size = 0; size < 400; size += 7) {
        const bytes content = arm_code(size) + bytes(size, 'x');
        const bytes data = lzma2_compress(content);
        for (const size_t behind : {0, 1, 19, 20, 21}) {
            const bytes input = slice(data + bytes(behind, 0xFF), 0, data.size() + behind);
            bytes output(content.size());
            xz_buffers buffers = {input.data(),  0, static_cast<uint32_t>(input.size()),
                                  output.data(), 0, UINT32_MAX};
            const auto state = std::make_unique<lzma2_decoder_state>();
            state->dict_size = 64 * KiB;
            lzma2_block_reset(*state);
            ASSERT_EQ(lzma2_decode_chunks(*state, buffers), xz_stream_done)
                << size << "+" << behind;
            EXPECT_EQ(buffers.in_pos, data.size());
            EXPECT_EQ(output, content);
        }
    }
}

}  // namespace
