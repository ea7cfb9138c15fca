// The memory map, pages, the kernel's place and the runtime addresses.
#include "efi/memory.h"

#include <gmock/gmock.h>

#include "efi/kernel_placement.h"
#include "efi/options.h"
#include "efi/runtime_map.h"
#include "efi/uefi/tables.h"
#include "tests/fakes/firmware.h"

namespace {

using testing::ElementsAre;
using testing::Pair;

TEST(MemoryMap, AlwaysHasRoomForEightMoreDescriptors) {
    const std::tuple<size_t, UINTN, UINTN> rows[] = {
        {24, 40, 1280}, {25, 40, 1320}, {40, 48, 48 * 48}};
    for (const auto& [descriptors, stride, expected_buffer_size] : rows) {
        fake_firmware firmware;
        firmware.regions.resize(descriptors, runtime_region(0x1000, 1));
        firmware.descriptor_stride = stride;
        EFI_MEMORY_DESCRIPTOR* map = nullptr;
        UINTN map_size = 0, descriptor_size = 0, buffer_size = 0;
        ASSERT_EQ(
            fetch_memory_map({&map, &map_size, &descriptor_size, nullptr, nullptr, &buffer_size}),
            EFI_SUCCESS);
        EXPECT_EQ(bytes_at(map, map_size), firmware.memory_map());
        EXPECT_EQ(buffer_size, expected_buffer_size);
        EXPECT_EQ(firmware.pool.at(map).type, EfiLoaderData) << "the kernel is to keep it";
        EXPECT_EQ(firmware.leaks(), "pool of " + std::to_string(buffer_size) + "; ");
    }
}

TEST(Pages, LieWhollyBelowTheCeiling) {
    const std::tuple<uint32_t, uint32_t, uint32_t> rows[] = {
        {1, 0x20000000, 0x1FFFF000},
        {0x1001, 0x1FFFFFFF, 0x1FFFE000},
        {0xFFFFF001, UINT32_MAX, 0},
        {1, 0xFFE, 7},
    };
    for (const auto& [size, ceiling, expected] : rows) {
        fake_firmware firmware;
        firmware.regions = {free_region(0, 1ULL << 33)};
        uint32_t address = 7;
        if (allocate_pages_below(size, address, ceiling) == EFI_SUCCESS) {
            EXPECT_GE(firmware.pages.at(address) - address, size);
            free_pages_by_size(size, address);
        }
        EXPECT_EQ(address, expected);
        EXPECT_EQ(firmware.leaks(), "");
    }
}

TEST(Pages, TheFirstFitInTheMapsOrderIsTakenButNoneAbove4GiB) {
    fake_firmware firmware;
    firmware.regions = {
        free_region(1ULL << 32, 64 * MiB),  free_region(0xFFF00000, 64 * MiB),
        runtime_region(0x70000000, 0x4000), free_region(0x60001000, 2 * MiB),
        free_region(0x50000000, 2 * MiB),   free_region(0, 64 * MiB),
    };
    const auto allocate = [](uint32_t alignment, uint32_t minimum) {
        uint32_t address = 1;
        return allocate_pages_lowest_above(2 * MiB - 5, alignment, address, minimum) == EFI_SUCCESS
                   ? address
                   : 1;
    };
    firmware.fail("AllocatePages", EFI_NOT_FOUND, 1);
    EXPECT_EQ(allocate(MiB, 0), 0U);
    EXPECT_EQ(allocate(MiB, 0), 0x50000000U);
    EXPECT_EQ(allocate(0, 0), 0x60001000U);
    EXPECT_EQ(allocate(16, 0x300001), 0x301000U);
    EXPECT_EQ(allocate(0, 63 * MiB), 1U);
    EXPECT_TRUE(firmware.pool.empty());
}

TEST(Pages, AnImageIsRelocatedToThePreferredAddressOrTheFirstFit) {
    fake_firmware firmware;
    const bytes content = noise(100);
    uint32_t image = firmware.place(content);
    for (const uint32_t expected : {fake_ram + 9 * MiB, fake_ram + 2 * MiB}) {
        EXPECT_EQ(relocate_image(&image, 100, 5000, fake_ram + 9 * MiB, 2 * MiB, fake_ram + 1),
                  EFI_SUCCESS);
        EXPECT_EQ(image, expected);
        EXPECT_EQ(bytes_at(pointer_to(image), 100), content);
    }
    EXPECT_EQ(relocate_image(&image, 101, 100, 0, 0, 0), EFI_INVALID_PARAMETER);
    EXPECT_EQ(relocate_image(&image, 100, 200 * MiB, 0, 0, 0), EFI_NOT_FOUND);
    EXPECT_EQ(firmware.console(),
              "EFI stub: ERROR: Failed to allocate usable memory for kernel.\n");
}

TEST(KernelPlacement, KeepsExactly32MiBAboveA2MiBBoundary) {
    const std::tuple<uint32_t, uint32_t, const char*> rows[] = {
        {0, 0, ""},
        {0x80003000, 0x80000000, ""},
        {0x80004000, 0x80200000,
         "EFI stub: Free memory starts at 0x80004000, setting kernel_base to 0x80200000\n"},
        {0xFDE00000, 0xFDE00000, ""},
    };
    for (const auto& [free_start, base, message] : rows) {
        fake_firmware firmware;
        firmware.regions = {free_region(free_start, 34 * MiB)};
        firmware.set_kernel_size(32 * MiB - 0x5000);
        kernel_placement placement{1, 1, 1, 1};
        ASSERT_EQ(reserve_kernel_memory(placement), EFI_SUCCESS);
        EXPECT_THAT(placement, testing::FieldsAre(base + 0x8000, 0, base + 0x3000, 32 * MiB));
        EXPECT_THAT(firmware.pages, ElementsAre(Pair(base + 0x3000, base + 0x3000 + 32 * MiB)));
        EXPECT_EQ(firmware.console(), message);
    }
}

TEST(RuntimeMap, PacksTheRegionsUnlessAFlagKeepsThemInPlace) {
    const std::vector<EFI_MEMORY_DESCRIPTOR> regions = {
        runtime_region(0x50000000, 512),  runtime_region(0x5021F000, 4),
        free_region(0x58000000, MiB),     runtime_region(0x50400000, 16),
        runtime_region(0x50600000, 1024), runtime_region(0x50B01000, 1),
        runtime_region(0x150D00000, 512)};
    const std::vector<uint64_t> packed = {0x20000000, 0x2020F000, 0,         0x20220000,
                                          0x20400000, 0x20801000, 0x20810000};
    const std::vector<uint64_t> flat = {0x50000000, 0x5021F000, 0,          0x50400000,
                                        0x50600000, 0x50B01000, 0x150D00000};
    const std::tuple<bool, bool, std::vector<uint64_t>, int> rows[] = {
        {false, false, packed, 6}, {false, true, flat, 6}, {true, false, flat, 0}};
    for (const auto& [novamap, flat_mapping, addresses, expected_count] : rows) {
        const fake_firmware firmware;
        flag_novamap = novamap;
        flag_flat_runtime_mapping = flat_mapping;
        std::vector<EFI_MEMORY_DESCRIPTOR> map = regions, copies(expected_count);
        int count = 0;
        assign_runtime_virtual_addresses(map.data(), 7 * 40, 40, copies.data(), count);
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(map[i].VirtualStart, addresses[i]) << i;
        }
        ASSERT_EQ(count, expected_count);
        EXPECT_TRUE(count == 0 || copies.back().VirtualStart == addresses.back());
    }
}

TEST(RuntimeMap, ThePolicyComesFromThePropertyTables) {
    const struct {
        uint64_t protection;
        uint32_t services, random;
        bool nokaslr, flat, novamap;
        uint64_t base;
    } rows[] = {
        {2, 0x3FFF, UINT32_MAX, true, false, false, 0x20000000},
        {1, 0x3F7F, UINT32_MAX, false, true, true, 0x20000000},
        {0, 0x80, UINT32_MAX, false, false, false, 0x9EFFFFFF},
        {0, 0x80, 0x80000000, false, false, false, 0x5F800000},
    };
    for (const auto& row : rows) {
        fake_firmware firmware;
        firmware.publish(EFI_PROPERTIES_TABLE_GUID, bytes(8, 0) + little_endian(row.protection, 8));
        firmware.publish(EFI_RT_PROPERTIES_TABLE_GUID,
                         bytes(4, 0) + little_endian(row.services, 4));
        firmware.has_rng = true;
        firmware.random_bytes = little_endian(row.random, 4);
        flag_nokaslr = row.nokaslr;
        choose_runtime_mapping();
        EXPECT_EQ(std::tie(flag_flat_runtime_mapping, flag_novamap, runtime_virtual_base),
                  std::tie(row.flat, row.novamap, row.base));
    }
}

}  // namespace
