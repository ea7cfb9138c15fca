// Real images, made by the project's own scripts.
#pragma once

#include <map>

#include "tests/support/data.h"

struct boot_image {
    std::string path;
    bytes file;
    bytes kernel;
    std::map<std::string, uint32_t> symbols;

    uint32_t offset_of(const std::string& symbol) const;
};

// The test kernel, followed by real ARM code up to this size.
bytes test_kernel(size_t size = 0);

boot_image make_image(const bytes& kernel);

// Around any stream; `kernel` is what that ought to decode to.
boot_image link_image(const bytes& stream, const bytes& kernel);
