#include "decompress/xz/branch_converter.h"

#include "lib/bytes.h"

namespace {

constexpr uint8_t branch_with_link = 0xEB;
constexpr uint32_t pipeline_offset = 8;  // a branch counts from its own address plus this

}  // namespace

uint32_t bcj_arm_convert(const bcj_filter_state& state, uint8_t* bytes, uint32_t size) {
    const uint32_t whole_groups = round_down(size, 4);
    const uint32_t first_origin = state.filter_pos + pipeline_offset;
    for (uint32_t position = 0; position != whole_groups; position += 4) {
        if (bytes[position + 3] == branch_with_link) [[unlikely]] {
            uint8_t* group = bytes + position;
            const uint32_t target = read_le16(group) | uint32_t{group[2]} << 16;
            const uint32_t offset = target * 4 - (first_origin + position);
            group[0] = static_cast<uint8_t>(offset >> 2);
            group[1] = static_cast<uint8_t>(offset >> 10);
            group[2] = static_cast<uint8_t>(offset >> 18);
        }
    }
    return whole_groups;
}

xz_result bcj_filter_step(bcj_filter_state& state, lzma2_decoder_state& lzma2,
                          xz_buffers& buffers) {
    const uint32_t block_start = buffers.out_pos;
    const xz_result result = lzma2_decode_chunks(lzma2, buffers);
    // The output is the dictionary, so it must stay unconverted while matches can still read it.
    if (result == xz_stream_done) {
        state.filter_pos +=
            bcj_arm_convert(state, buffers.out + block_start, buffers.out_pos - block_start);
    }
    return result;
}
