#include "decompress/driver.h"

#include <gtest/gtest.h>

#include "decompress/globals.h"
#include "decompress/halt.h"
#include "decompress/heap.h"
#include "tests/fakes/loader.h"
#include "tests/support/xz_streams.h"

namespace {

const global_pointers& globals = global_pointer_table;

std::string halt_text(const std::string& message) {
    return "\n\n" + message + "\n\n -- System halted";
}

// AddressSanitizer objects to a write behind the kernel's size.
bytes decompress(const bytes& stream, size_t kernel_size = 8 * KiB, size_t heap_size = 64 * KiB) {
    reset_loader(heap_size);
    const bytes payload = stream + little_endian(kernel_size, 4);
    global_pointer_table.payload_start = payload.data();
    global_pointer_table.payload_end = payload.data() + payload.size();
    const uintptr_t heap_start = std::exchange(*globals.heap_start, 0);
    const uintptr_t heap_end = std::exchange(*globals.heap_end, 0);
    bytes destination(kernel_size);
    run_decompression(destination.data(), heap_start, heap_end, 0);
    return destination;
}

TEST(Decompression, UnpacksThePayloadAndEmptiesTheHeap) {
    const bytes kernel = arm_code(8 * KiB);
    EXPECT_EQ(decompress(xz_compress(kernel, {"--arm", "--lzma2"})), kernel);
    EXPECT_EQ(printed_text, "Uncompressing Kovra... done, booting the kernel.\n");
    EXPECT_EQ(*globals.heap_cursor, *globals.heap_start);
}

TEST(Decompression, HaltsWithTheReasonForARefusedStream) {
    for (const auto& [name, stream, message] : refused_streams()) {
        SCOPED_TRACE(name);
        EXPECT_THROW(decompress(stream), halted);
        EXPECT_EQ(printed_text, "Uncompressing Kovra..." + halt_text(message));
        EXPECT_EQ(*globals.heap_live_count, 0U);
    }
}

TEST(Decompression, AcceptsLessThanTheSizeWordButHaltsOnMore) {
    // The last byte comes from a literal, from a match and from a stored chunk.
    for (const bytes& kernel : {bytes(5000, 'a') + bytes{'b'}, bytes(5000, 'a'), noise(5000)}) {
        const bytes stream = xz_compress(kernel, {});
        EXPECT_EQ(decompress(stream, kernel.size() + 1), kernel + bytes{0});
        EXPECT_THROW(decompress(stream, kernel.size() - 1), halted);
        EXPECT_TRUE(printed_text.ends_with(halt_text(corrupt_message)));
    }
}

TEST(Decompression, HaltsWhicheverRecordTheHeapCannotHold) {
    const bytes stream = xz_compress(arm_code(100), {});
    for (size_t heap_size = 1100; heap_size < 1300; ++heap_size) {
        EXPECT_THROW(decompress(stream, 100, heap_size), halted);
        EXPECT_TRUE(printed_text.ends_with(halt_text("XZ decompressor ran out of memory")));
        EXPECT_EQ(*globals.heap_live_count, 0U) << heap_size;
    }
}

TEST(Halt, ReportersNameTheirFault) {
    reset_loader();
    EXPECT_THROW(report_buffer_overflow("strnlen"), halted);
    EXPECT_THROW(report_stack_corruption(), halted);
    EXPECT_EQ(printed_text, halt_text("detected buffer overflow") +
                                halt_text("stack-protector: Kernel stack is corrupted\n"));
}

ptrdiff_t allocate_offset(int32_t size) {
    const void* block = heap_alloc(size);
    return block == nullptr ? -1 : static_cast<ptrdiff_t>(uintptr_t(block) - *globals.heap_start);
}

TEST(Heap, AlignsBlocksAndReclaimsOnlyWhenAllAreFree) {
    reset_loader(64);
    EXPECT_EQ(allocate_offset(-1), -1);
    EXPECT_EQ(allocate_offset(5), 0);
    EXPECT_EQ(allocate_offset(0), 8);
    heap_free(nullptr);
    EXPECT_EQ(allocate_offset(4), 8);
    EXPECT_EQ(allocate_offset(52), -1) << "the heap's last byte is never handed out";
    EXPECT_EQ(allocate_offset(1), -1) << "a failure exhausts the heap";
    heap_free(nullptr);
    heap_free(nullptr);
    EXPECT_EQ(allocate_offset(63), 0);
    *globals.heap_end = 0;
    EXPECT_EQ(allocate_offset(1000), 64) << "an end of 0 is the top of the address space";
}

}  // namespace
