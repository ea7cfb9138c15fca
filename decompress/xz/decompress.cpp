#include "decompress/xz/decompress.h"

#include "decompress/xz/crc32.h"
#include "decompress/xz/stream.h"

namespace {

const char* failure_text(xz_result result) {
    switch (result) {
    case xz_wrong_format:
        return "Input is not in the XZ format (wrong magic bytes)";
    case xz_settings_not_supported:
        return "Input was encoded with settings that are not supported by this XZ decoder";
    case xz_data_corrupt:
    case xz_no_progress:
        return "XZ-compressed data is corrupt";
    default:
        return "Bug in the XZ decompressor";
    }
}

}  // namespace

int xz_decompress_buffer(const uint8_t* in, uint32_t in_size, uint8_t* out, uint32_t out_size,
                         void (*error_callback)(const char* message)) {
    crc32_build_table();
    xz_decoder_state* decoder = xz_decoder_create();
    if (decoder == nullptr) {
        error_callback("XZ decompressor ran out of memory");
        return -1;
    }
    xz_buffers buffers = {in, 0, in_size, out, 0, out_size};
    const xz_result result = xz_decoder_run(*decoder, buffers);
    xz_decoder_release(decoder);
    if (result != xz_stream_done) {
        error_callback(failure_text(result));
        return -1;
    }
    return 0;
}
