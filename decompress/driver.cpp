#include "decompress/driver.h"

#include "decompress/globals.h"
#include "decompress/halt.h"
#include "decompress/put_string.h"
#include "decompress/xz/decompress.h"
#include "lib/bytes.h"

int run_decompression(uint8_t* destination, uintptr_t heap_start, uintptr_t heap_end,
                      uint32_t /*machine_number*/) {
    const global_pointers& globals = global_pointer_table;
    *globals.heap_start = heap_start;
    *globals.heap_end = heap_end;

    put_string("Uncompressing Kovra...");
    const auto length = static_cast<uint32_t>(globals.payload_end - globals.payload_start);
    // Only size_word bytes have been kept clear, and the loader itself may lie right behind them.
    const uint32_t kernel_size = read_le32(globals.payload_end - sizeof(uint32_t));
    if (xz_decompress_buffer(globals.payload_start, length, destination, kernel_size,
                             globals.halt_with_message) != 0) {
        halt_with_message("decompressor returned an error");
    }
    put_string(" done, booting the kernel.\n");
    return 0;
}
