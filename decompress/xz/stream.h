// Decodes one stream of the .xz file format in a single call. It accepts the checks None and
// CRC-32, and LZMA2 alone or behind the ARM filter.
#pragma once

#include "decompress/xz/buffers.h"

struct xz_decoder_state;

// Takes the decoder's records from the heap. Null when they do not fit.
[[nodiscard]] xz_decoder_state* xz_decoder_create();
void xz_decoder_release(xz_decoder_state* state);

// Stops behind the stream footer. After a failure both positions are as they were at the call.
// Needs the CRC-32 table. Never returns xz_more_needed.
[[nodiscard]] xz_result xz_decoder_run(xz_decoder_state& state, xz_buffers& buffers);
