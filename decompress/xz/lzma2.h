// The LZMA2 chunk layer: framing, resets, and feeding the LZMA decoder.
#pragma once

#include "decompress/xz/buffers.h"
#include "decompress/xz/lzma.h"

// Prepares for a new block, whose first chunk has to reset everything else.
void lzma2_block_reset(lzma2_decoder_state& state);

// Decodes one block's chunks straight into the output. Returns xz_stream_done behind the end byte,
// xz_data_corrupt, or xz_more_needed when the input or the output space ends first.
[[nodiscard]] xz_result lzma2_decode_chunks(lzma2_decoder_state& state, xz_buffers& buffers);
