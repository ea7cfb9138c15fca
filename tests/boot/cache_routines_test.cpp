// The cache table and each family's routines, by the operations that they issue.
#include <gmock/gmock.h>

#include <bit>
#include <set>

#include "tests/emulator/processor.h"

namespace {

constexpr uint32_t load_address = 0x81000000;
constexpr uint32_t destination = 0x80008000;
constexpr uint32_t table = 0x80004000;
constexpr uint32_t caches_off = 1;

const boot_image& image() {
    static const boot_image built = make_image(test_kernel());
    return built;
}

struct recorder : processor_observer {
    std::vector<uint32_t> executed, reads, writes;
    void on_execute(uint32_t address) override { executed.push_back(address); }
    void on_read(uint32_t address, uint32_t /*size*/) override { reads.push_back(address); }
    void on_write(uint32_t address, uint32_t /*size*/) override { writes.push_back(address); }
};

// Returns the operations of one call, having checked the register contract.
std::string perform(simulated_processor& cpu, const std::string& operation,
                    uint32_t r4 = destination, uint32_t start = destination + 0x10,
                    uint32_t end = destination + 0x50) {
    static const std::map<std::string, std::vector<int>> preserved = {
        {"caches_enable", {4, 5, 7, 8, 13}},
        {"caches_disable", {4, 5, 6, 7, 8, 10, 11, 13}},
        {"caches_clean_range", {4, 5, 6, 7, 8, 13}},
    };
    const auto value_of = [&](int number) { return number == 4 ? r4 : 0x01010101U * number; };
    for (int number = 2; number <= 13; ++number) {
        cpu.set(number, value_of(number));
    }
    cpu.operations.clear();
    cpu.call(operation, {start, end});
    for (const int number : preserved.at(operation)) {
        EXPECT_EQ(cpu.get(number), value_of(number)) << operation << " changes r" << number;
    }
    return cpu.operations;
}

// The first family routine that an operation runs into, without the "_cache_on" and so on.
std::string selected_family(const processor_id& id, const std::string& operation,
                            const std::string& suffix) {
    simulated_processor cpu(image(), load_address, id);
    recorder seen;
    cpu.observer = &seen;
    perform(cpu, operation);
    for (const uint32_t address : seen.writes) {
        EXPECT_TRUE(operation == "caches_enable" && address - table < 0x4000) << hex(address);
    }
    for (const uint32_t address : seen.executed) {
        for (const auto& [name, offset] : image().symbols) {
            if (load_address + offset == address && name.ends_with(suffix)) {
                return name.substr(0, name.size() - suffix.size());
            }
        }
    }
    return "none";
}

TEST(CacheTable, EachRowSelectsItsRoutinesAndTheyKeepTheContract) {
    // Where a later row would match too, the main ID is one for which that would show.
    const std::tuple<uint32_t, processor_id, const char*> rows[] = {
        {0x41560610, strongarm, "none none none"},
        {0x410271F0, strongarm, "none none none"},
        {0x418072F1, strongarm, "v4 v4 none"},
        {0x418274F0, arm740, "pu_unified pu_unified pu_unified"},
        {0x41059461, arm946, "pu_split pu_split pu_split"},
        {0x41169265, arm926, "v4 v4 v5tej"},
        {0x69027940, strongarm, "none none none"},
        {0x4401A11B, strongarm, "v4 v4 v4"},
        {0x6901B119, strongarm, "v4 v4 v4"},
        {0x56056935, strongarm, "v4 v4 v4"},
        {0x56158FF0, arm926, "v4 v4 v5tej"},
        {0x56251311, arm926, "v4 v4 v5tej"},
        {0x66055261, faraday, "faraday v4 faraday"},
        {0x41129200, arm920, "v4 v4 v4"},
        {0x69054117, strongarm, "v4 v4 v4"},
        {0x4106A262, arm926, "v4 v4 v5tej"},
        {0x4107B362, arm1136, "v6 v4 v6"},
        {0x410FB767, arm1176, "v7 v7 v7"},
        {0x4401A120, strongarm, "none none none"},
        {0x4107A360, strongarm, "none none none"},
        {0x66055260, faraday, "v4 v4 v4"},
    };
    for (auto [midr, id, families] : rows) {
        id.midr = midr;
        EXPECT_EQ(selected_family(id, "caches_enable", "_cache_on") + " " +
                      selected_family(id, "caches_disable", "_cache_off") + " " +
                      selected_family(id, "caches_clean_range", "_cache_flush"),
                  families)
            << hex(midr);
    }
}

// Every way of every set, from the last to the first.
std::string all_indexes(const cache_geometry& cache) {
    std::string operations;
    for (uint32_t set = cache.sets; set-- != 0;) {
        for (uint64_t way = cache.ways; way-- != 0;) {
            const uint64_t operand =
                (way << 32) / std::bit_ceil(cache.ways) + set * cache.line_size;
            operations += "FLUSH_INDEX=" + hex(operand).substr(2) + " ";
        }
    }
    return operations;
}

TEST(CacheRoutines, IssueTheirOperationsInOrder) {
    const std::string mmu = "TTBR0=80004000 DACR=ffffffff ";
    const std::string code_only = "ICIALLU DSB ";
    const std::string v7_end = "DSB ICIALLU DSB ISB ";
    const struct {
        processor_id id;
        uint32_t sctlr;
        std::string on, flush, flush_with_caches_off, off;
    } rows[] = {
        {arm920, 0x2, "DSB TLBIALL " + mmu + "SCTLR=503f TLBIALL ", "ICIALLU INV_D DSB ", code_only,
         "SCTLR=5032 INV_BOTH TLBIALL "},
        {arm926, 0, "DSB TLBIALL " + mmu + "SCTLR=503d TLBIALL ", "TEST_FLUSH ICIALLU DSB ",
         code_only, "SCTLR=5030 INV_BOTH TLBIALL "},
        {arm1136, 0x2, "SCTLR=400000 DSB TLBIALL " + mmu + "SCTLR=40503d TLBIALL ",
         "FLUSH_D ICIALLU FLUSH_UNIFIED DSB ", code_only, "SCTLR=405030 INV_BOTH TLBIALL "},
        {faraday, 0, "INV_BOTH DSB TLBIALL " + mmu + "SCTLR=100d TLBIALL ", "FLUSH_D ICIALLU DSB ",
         code_only, "SCTLR=1000 INV_BOTH TLBIALL "},
        {cortex_a15, 0x10000002,
         "SCTLR=10000022 isb DSB TLBIALL TTBR0=80004000 DACR=fffffffd TTBCR=7fffffe8 ISB "
         "SCTLR=40503d ISB ",
         "DCCIMVAC=80008000 DCCIMVAC=80008040 " + v7_end, v7_end,
         "SCTLR=405038 TLBIALL BPIALL DSB ISB "},
        {arm1176, 0x20,
         "DSB TLBIALL TTBR0=80004000 DACR=fffffffd TTBCR=7fffffe8 ISB SCTLR=40503d ISB ",
         "FLUSH_D " + v7_end, v7_end, "SCTLR=405038 TLBIALL BPIALL DSB ISB "},
        {cortex_r5, 0x20, "DSB ISB SCTLR=40503c ISB ",
         "DCCIMVAC=80008000 DCCIMVAC=80008020 DCCIMVAC=80008040 " + v7_end, v7_end,
         "SCTLR=405038 BPIALL DSB ISB "},
        {arm946, 0x2,
         "D_REGION7=3f I_REGION7=3f TTBR0=80 I_CACHEABLE=80 DACR=80 I_ACCESS=c000 D_ACCESS=c000 "
         "DSB ICIALLU INV_D SCTLR=102f ICIALLU INV_D ",
         all_indexes(arm946.data_cache) + "INV_D ICIALLU DSB ", code_only,
         "SCTLR=1022 DSB INV_D ICIALLU "},
        {arm740, 0x70,
         "D_REGION7=3f TTBR0=80 DACR=80 D_ACCESS=c000 INV_UNIFIED SCTLR=7d INV_UNIFIED ",
         "INV_UNIFIED ", "", "SCTLR=70 INV_UNIFIED "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(hex(row.id.midr));
        simulated_processor cpu(image(), load_address, row.id);
        cpu.cp15["SCTLR"] = row.sctlr;
        cpu.cp15["TTBCR"] = UINT32_MAX;
        EXPECT_EQ(perform(cpu, "caches_enable"), row.on);
        EXPECT_EQ(perform(cpu, "caches_clean_range"), row.flush);
        EXPECT_EQ(perform(cpu, "caches_clean_range", destination | caches_off),
                  row.flush_with_caches_off);
        EXPECT_EQ(perform(cpu, "caches_disable"), row.off);
    }
}

TEST(CacheRoutines, V7CleansExactlyTheLinesOfTheRange) {
    const std::tuple<uint32_t, uint32_t, std::string> rows[] = {
        {0x80008000, 0x80008000, ""},
        {0x80008010, 0x80008010, "DCCIMVAC=80008000 "},
        {0x7FFFFFC0, 0x80000040, "DCCIMVAC=7fffffc0 DCCIMVAC=80000000 "},
        {0xFFFFFF90, 0, "DCCIMVAC=ffffff80 DCCIMVAC=ffffffc0 "},
    };
    for (const auto& [start, end, lines] : rows) {
        simulated_processor cpu(image(), load_address, cortex_a15);
        EXPECT_EQ(perform(cpu, "caches_clean_range", destination, start, end),
                  "SCTLR=20 isb " + lines + "DSB ICIALLU DSB ISB ");
    }
}

TEST(CacheRoutines, SplitProtectionUnitCleansEachLineThatItsTypeRegisterDescribes) {
    const std::pair<uint32_t, cache_geometry> rows[] = {
        {arm946.midr, {64, 4, 16}},   // no such register
        {0x0F2D2152, {4, 8192, 32}},  // 1 MiB, the largest
        {0x0F0C2152, {1, 128, 32}},   // direct-mapped
        {0x0F0D7152, {6, 16, 64}},    // half as many ways again
        {0x0F004006, {}},             // no cache
    };
    for (const auto& [ctr, cache] : rows) {
        simulated_processor cpu(image(), load_address, arm946);
        cpu.cp15["CTR"] = ctr;
        EXPECT_TRUE(perform(cpu, "caches_clean_range") == all_indexes(cache) + "INV_D ICIALLU DSB ")
            << hex(ctr);
    }
}

TEST(CacheRoutines, V4ReadsTwiceTheCacheThatItsTypeRegisterDescribes) {
    const std::tuple<uint32_t, uint32_t, uint32_t> rows[] = {
        {arm920.midr, 0x10000, 32},
        {5 << 18 | 2 << 12, 0x8000, 32},
        {5 << 18 | 1 << 14 | 1 << 12, 0xC000, 16},
    };
    for (const auto& [ctr, length, step] : rows) {
        simulated_processor cpu(image(), load_address, arm920);
        cpu.cp15["CTR"] = ctr;
        recorder seen;
        cpu.observer = &seen;
        perform(cpu, "caches_clean_range");
        std::vector<uint32_t> sweep;
        for (uint32_t offset = 0; offset < length; offset += step) {
            sweep.push_back((cpu.address_of("v4_cache_flush") & ~63U) + offset);
        }
        const size_t table_reads = 2 * 14;
        EXPECT_EQ(std::vector(seen.reads.begin() + table_reads, seen.reads.end()), sweep)
            << hex(ctr);
    }
}

TEST(FlatPageTable, CachesTheWindowAndTheRunningCode) {
    const struct {
        processor_id id;
        uint32_t load, destination, cached_entry;
        uint32_t first_in_window, last_in_window;
        std::set<uint32_t> code_sections;
    } rows[] = {
        {arm926, 0x81000000, 0x80008000, 0xC1E, 0x800, 0x8FF, {}},
        {cortex_a15, 0xA0000000, 0x80208000, 0xC0E, 0x802, 0x901, {0xA00, 0xA01}},
        {cortex_a15, 0x1FFFEF00, 0x80008000, 0xC0E, 0x800, 0x8FF, {0x1FF, 0x200, 0x201}},
        {cortex_a15, 0xFFF00000, 0x00008000, 0xC0E, 0x000, 0x0FF, {0xFFF}},
        {arm1136, 0x00000000, 0xF8008000, 0xC1E, 0xF80, 0xFFF, {0x000, 0x001}},
    };
    for (const auto& row : rows) {
        simulated_processor cpu(image(), row.load, row.id);
        perform(cpu, "caches_enable", row.destination);
        for (uint32_t section = 0; section < 4096; ++section) {
            const bool cached = (section >= row.first_in_window && section <= row.last_in_window) ||
                                row.code_sections.contains(section);
            ASSERT_EQ(hex(cpu.word(row.destination - 0x4000 + 4 * section)),
                      hex(section << 20 | (cached ? row.cached_entry : 0xC12)));
        }
        EXPECT_EQ(cpu.word(row.destination), 0U) << "written behind the table";
    }
}

}  // namespace
