// What libFuzzer calls. The last argument is the corpus folder.
#include "tests/fuzz/fuzz.h"

extern "C" int LLVMFuzzerInitialize(const int* count, char*** arguments) {
    const std::string corpus = (*arguments)[*count - 1];
    // With any other last argument, such as a single saved input, no seeds are written. A rerun
    // overwrites the same names, from seed-1 on.
    if (corpus.ends_with("/corpus")) {
        int number = 0;
        for (const bytes& seed : seeds()) {
            write_file(corpus + "/seed-" + std::to_string(++number), seed);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try_input(bytes_at(data, size));
    return 0;
}
