// The entry code's decisions at their exact bounds, and the halt.
#include <gtest/gtest.h>

#include "tests/emulator/processor.h"
#include "tests/support/tree.h"
#include "tests/support/xz_streams.h"

namespace {

constexpr uint32_t destination = 0x80208000;
constexpr uint32_t tree_address = 0x90000000;
constexpr uint32_t kernel_size = 0x2000;
constexpr uint32_t target = (destination + kernel_size + 0x900) & ~0xFFU;

void give_tree(simulated_processor& cpu) {
    cpu.store(tree_address, tree_with_ram(destination - 0x8000, 0x1000));
    cpu.set(2, tree_address);
}

uint32_t distance_to_copy(const simulated_processor& cpu) {
    return target - (cpu.address_of("placement_check") & ~31U);
}

// Boots, and notes how placement_done was reached.
struct placement : processor_observer {
    placement(const boot_image& image, uint32_t load_address) : cpu(image, load_address, arm926) {
        give_tree(cpu);
        cpu.observer = this;
        EXPECT_TRUE(cpu.run(load_address, destination));
    }

    // A link address that was not fixed up, such as that of libfdt's guard, lies far below RAM.
    void on_read(uint32_t address, uint32_t /*size*/) override { EXPECT_GE(address, 0x80000000U); }

    void on_write(uint32_t address, uint32_t /*size*/) override {
        if (address == target && outcome.empty()) {
            done += distance_to_copy(cpu);
            place = "relocated";
        }
    }

    void on_execute(uint32_t address) override {
        if (address == done && outcome.empty()) {
            outcome = ((cpu.get(4) & 1) != 0 ? "deferred, " : "caches on, ") + place;
        }
    }

    simulated_processor cpu;
    uint32_t done = cpu.address_of("placement_done");
    std::string place = "in place";
    std::string outcome;
};

TEST(Placement, DefersTheCachesAndRelocatesExactlyWhenItMust) {
    const boot_image image = make_image(test_kernel(kernel_size));
    const uint32_t deferral_bound = image.file.size() + 0x418 + 0x103FF8;
    const uint32_t clear_bound = image.file.size() + 0x1418 + 0x14000;
    const uint32_t kernel_below = destination + kernel_size - image.offset_of("placement_done");
    const std::pair<uint32_t, const char*> rows[] = {
        {destination - deferral_bound, "caches on, in place"},
        {destination - deferral_bound + 4, "deferred, in place"},
        {destination - clear_bound, "deferred, in place"},
        {destination - clear_bound + 4, "deferred, relocated"},
        {kernel_below - 4, "caches on, relocated"},
        {kernel_below, "caches on, in place"},
    };
    for (const auto& [load_address, outcome] : rows) {
        EXPECT_EQ(placement(image, load_address).outcome, outcome) << hex(load_address);
    }
}

TEST(Placement, FixesUpExactlyThePointerTableAndClearsExactlyTheZeroFillArea) {
    constexpr uint32_t load_address = 0x81000004;
    const boot_image image = make_image(test_kernel());
    simulated_processor cpu(image, load_address, arm926);
    cpu.store(cpu.address_of("image_end"), bytes(0x420, 0xA5));
    ASSERT_TRUE(cpu.run(load_address, cpu.address_of("run_decompression")));

    bytes expected = image.file + bytes(0x418, 0) + bytes(8, 0xA5);
    auto* pointer = &expected[image.offset_of("global_pointer_table")];
    for (const char* name : {"payload_end", "heap_cursor", "payload_start", "heap_live_count",
                             "crc32_table", "heap_end", "halt_with_message", "heap_start"}) {
        pointer = std::copy_n(little_endian(cpu.address_of(name), 4).data(), 4, pointer);
    }
    EXPECT_TRUE(bytes_at(cpu.memory(load_address), expected.size()) == expected);
    EXPECT_EQ(cpu.get(1), load_address + image.file.size() + 0x1418) << "the heap's start";
    EXPECT_EQ(cpu.get(2), cpu.get(1) + 0x10000) << "and its end";
}

TEST(RealImage, HaltsOnARefusedStreamWithoutEnteringTheKernel) {
    for (const auto& [name, stream, message] : refused_streams()) {
        const boot_image image = link_image(stream, bytes(kernel_size));
        simulated_processor cpu(image, 0x81000000, arm926);
        EXPECT_FALSE(cpu.run(0x81000000, 0x80008000)) << name;
        EXPECT_EQ(cpu.printed, "Uncompressing Kovra...\n\n" + message + "\n\n -- System halted")
            << name;
    }
}

TEST(RealImage, HaltsBeforeAnOverlongStreamReachesTheRelocatedLoader) {
    constexpr uint32_t load_address = destination - 0x8000, kernel_end = destination + kernel_size;
    const boot_image image = link_image(xz_compress(bytes(64 * KiB, 0xEE), {}), bytes(kernel_size));
    simulated_processor cpu(image, load_address, arm926);
    give_tree(cpu);
    const bytes gap = bytes_at(cpu.memory(kernel_end), target - kernel_end);
    ASSERT_TRUE(cpu.run(load_address, cpu.address_of("halt_with_message") + distance_to_copy(cpu)));
    EXPECT_STREQ(reinterpret_cast<const char*>(cpu.memory(cpu.get(0))), corrupt_message);
    EXPECT_TRUE(bytes_at(cpu.memory(kernel_end), gap.size()) == gap);
}

}  // namespace
