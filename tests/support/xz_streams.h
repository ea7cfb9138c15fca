// The streams that both builds of the decoder are tried on: the portable one on the host, and the
// one with assembly in the real image.
#pragma once

#include "tests/support/data.h"

struct accepted_stream {
    std::string name;
    bytes stream;
    bytes content;
};

struct refused_stream {
    std::string name;
    bytes stream;
    std::string message;
};

inline constexpr char corrupt_message[] = "XZ-compressed data is corrupt";

// Every content that is not empty begins with `start`.
std::vector<accepted_stream> accepted_streams(const bytes& start = {});
std::vector<refused_stream> refused_streams();

// What the xz program makes of the content with these options.
bytes xz_compress(const bytes& content, const std::vector<std::string>& options);

// Raw LZMA2 data. With a `history`, it continues a dictionary that holds those bytes.
bytes lzma2_compress(const bytes& content, const bytes& history = {});
