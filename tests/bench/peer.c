/* The benchmark's peer: liblzma, as a black box, decoding the same stream on the same machine. */
#include "tests/bench/peer.h"

#include <lzma.h>
#include <stdlib.h>

/* What the library and newlib expect of their surroundings. */
uintptr_t __stack_chk_guard;

void __stack_chk_fail(void) {
    for (;;) {
    }
}

void* _sbrk(intptr_t size) {
    static char* top = (char*)PEER_HEAP;
    top += size;
    return top - size;
}

/* Returns the lzma_ret. */
int decode(size_t stream_size, size_t output_size) {
    uint64_t memory_limit = UINT64_MAX;
    size_t in_position = 0;
    size_t out_position = 0;
    return lzma_stream_buffer_decode(&memory_limit, 0, NULL, (const uint8_t*)PEER_STREAM,
                                     &in_position, stream_size, (uint8_t*)PEER_OUTPUT,
                                     &out_position, output_size);
}
