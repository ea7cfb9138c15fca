#pragma once

#include <cstdio>
#include <cstdlib>

#include "tests/support/data.h"

// Each fuzzer defines these two. The seeds are its first corpus.
std::vector<bytes> seeds();
void try_input(const bytes& input);

inline void expect(bool holds, const char* promise) {
    if (!holds) {
        fprintf(stderr, "broken promise: %s\n", promise);
        abort();
    }
}
