// Whole boots of the real image under the cache model.
#include "tests/emulator/cache_model.h"
#include "tests/support/rows.h"
#include "tests/support/tree.h"

namespace {

using testing::HasSubstr;
using testing::ThrowsMessage;

constexpr uint32_t ram = 0x80000000;
constexpr uint32_t destination = ram + 2 * MiB + 0x8000;
constexpr uint32_t tree_address = ram + 100 * MiB + 8;
constexpr uint32_t claimed_behind_image = 0x11418;
constexpr uint32_t instruction_cache = 0x1000;
constexpr uint32_t caches_and_mmu = 0x1005;
constexpr uint32_t no_operation = 0xE1A00000;

struct scenario {
    const char* name;
    uint32_t load_address;
    bool relocates = false;
    uint32_t mode = svc_mode;
    bool from_uefi = false;
    uint32_t control_register = 0;  // bits set at the start, in that of the mode
};

constexpr scenario clear_of_kernel = {"clear of the kernel", ram + 32 * MiB + 4};
constexpr scenario relocation = {"relocation with the caches on", destination + 0x2000, true};
constexpr scenario uefi = {"UEFI", ram + 64 * MiB, false, svc_mode, true, caches_and_mmu};

const boot_image& image() {
    static const boot_image built = make_image(test_kernel(24 * KiB + 1));
    return built;
}

// The copy keeps its position within 32 bytes.
uint32_t load_address_of_copy(uint32_t load_address) {
    const uint32_t target = (destination + image().kernel.size() + 0x900) & ~0xFFU;
    return load_address + target - ((load_address + image().offset_of("placement_check")) & ~31U);
}

void allow_claimed_areas(cache_model& model, const scenario& boot) {
    const uint32_t image_size = image().file.size();
    const uint32_t load = boot.load_address;
    model.allow_writes(destination - 0x4000, destination + image().kernel.size());
    model.allow_writes(load + image_size, load + image_size + claimed_behind_image);
    model.allow_writes(load + image().offset_of("global_pointer_table"),
                       load + image().offset_of("libfdt_guard_slot_end"));
    if (boot.relocates) {
        const uint32_t copy = load_address_of_copy(load);
        model.allow_writes(copy + image().offset_of("placement_check") - 31,
                           copy + image_size + claimed_behind_image);
    }
}

// `skipped_call` names a call of caches_clean_range that is taken out first.
void boot_under_model(const processor_id& id, const scenario& boot,
                      const char* skipped_call = nullptr) {
    static const bytes tree = tree_with_ram(ram + 2 * MiB, MiB);
    const uint32_t tree_end = tree_address + tree.size();
    const uint32_t kernel_end = destination + image().kernel.size();
    simulated_processor cpu(image(), boot.load_address, id);
    cache_model model(cpu);
    allow_claimed_areas(model, boot);
    cpu.store(tree_address, tree);
    cpu.store(cpu.address_of("image_end"), bytes(claimed_behind_image, 0xA5));
    cpu.control_bits = boot.mode;
    const std::string control = boot.mode == hyp_mode ? "HSCTLR" : "SCTLR";
    cpu.cp15[control] |= boot.control_register;
    if (skipped_call != nullptr) {
        cpu.word(cpu.address_of(skipped_call)) = no_operation;
    }
    if (boot.control_register == caches_and_mmu) {
        model.mark_dirty(boot.load_address, cpu.address_of("image_end"));
        model.mark_dirty(tree_address, tree_end);
    }
    const uint32_t arguments[2][3] = {{0, 0x123, tree_address},
                                      {destination, tree_address, tree_end - tree_address}};
    for (int number = 0; number < 3; ++number) {
        cpu.set(number, arguments[boot.from_uefi ? 1 : 0][number]);
    }

    ASSERT_TRUE(
        cpu.run(cpu.address_of(boot.from_uefi ? "uefi_reentry" : "boot_header"), destination));
    model.require_in_memory("the kernel", destination, kernel_end);
    model.require_executable(destination, kernel_end);
    model.require_in_memory("the tree", tree_address, tree_end);
    EXPECT_TRUE(bytes_at(cpu.memory(destination), image().kernel.size()) == image().kernel);
    EXPECT_GE(model.cached_writes, image().kernel.size()) << "decompressed with the caches on";
    EXPECT_EQ(cpu.mode(), boot.mode);
    EXPECT_EQ(cpu.cp15[control] & 0x5, 0U);
    EXPECT_EQ(cpu.get(1), boot.from_uefi ? UINT32_MAX : 0x123);
    EXPECT_EQ(cpu.get(2), tree_address);
}

const struct family {
    const char* name;
    processor_id id;
} families[] = {
    {"v4_without_cache_type", strongarm},
    {"v4", arm920},
    {"v5tej", arm926},
    {"faraday", faraday},
    {"pu_split_without_cache_type", arm940_without_ctr},
    {"pu_split_64_ways", arm940},
    {"pu_split_4_ways", arm946},
    {"pu_split_128_kib", arm946_128_kib},
    {"v6", arm1136},
    {"v7_whole_cache", arm1176},
    {"v7_without_mmu", cortex_r5},
    {"v7", cortex_a15},
};

TEST_EACH(WriteBackCache, NeverHidesCodeOrDataFromABoot, families) {
    const scenario scenarios[] = {
        clear_of_kernel,
        relocation,
        {"deferred caches", ram + MiB + 0x80000},
        {"relocation with deferred caches", destination - 0x8000, true},
        {"kernel over the first steps",
         destination + 24 * KiB + 4 - image().offset_of("placement_done")},
    };
    for (scenario boot : scenarios) {
        for (const uint32_t left_on : {0U, instruction_cache}) {
            boot.control_register = left_on;
            EXPECT_NO_THROW(boot_under_model(GetParam().id, boot))
                << boot.name << (left_on != 0 ? ", instruction cache left on" : "");
        }
    }
}

const scenario armv7_scenarios[] = {
    {"hyp_relocation", destination + 0x2000, true, hyp_mode},
    {"hyp_relocation_deferred", destination - 0x8000, true, hyp_mode},
    {"uefi_svc_mmu_on", uefi.load_address, false, svc_mode, true, caches_and_mmu},
    {"uefi_svc_mmu_off", uefi.load_address, false, svc_mode, true},
    {"uefi_hyp_mmu_on", uefi.load_address, false, hyp_mode, true, caches_and_mmu},
    {"uefi_hyp_mmu_off", uefi.load_address, false, hyp_mode, true},
};

TEST_EACH(Armv7Cache, NeverHidesCodeOrDataFromABoot, armv7_scenarios) {
    boot_under_model(cortex_a15, GetParam());
}

const struct missing_clean {
    const char* name;
    scenario boot;
    const char* objection;
} missing_cleans[] = {
    {"clean_copy", relocation, "stale code"},
    {"clean_kernel", clear_of_kernel, "code has not reached memory at 0x80208000"},
    {"clean_tree", uefi, "the tree has not reached memory"},
};

TEST_EACH(CacheModel, ObjectsWhenACleanIsTakenOut, missing_cleans) {
    const missing_clean& row = GetParam();
    EXPECT_THAT([&] { boot_under_model(cortex_a15, row.boot, row.name); },
                ThrowsMessage<std::runtime_error>(HasSubstr(row.objection)));
}

}  // namespace
