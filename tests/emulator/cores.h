// The cores that the simulated processor can be. What each one has is stated here in plain terms,
// and is never worked out from its ID registers the way that the loader does it.
#pragma once

#include "tests/support/data.h"

struct cache_geometry {
    uint32_t ways, sets, line_size;

    uint32_t size() const { return ways * sets * line_size; }
};

using cp15_list = std::vector<std::string>;

struct processor_id {
    uint32_t midr;
    uint32_t ctr;  // a core without the register answers with its MIDR
    cache_geometry data_cache;
    cp15_list cp15;  // its registers and operations, besides MIDR, CTR and SCTLR
    uint32_t id_mmfr0 = 0;
    uint32_t id_mmfr1 = 0;
    bool is_armv7 = false;
};

namespace with {

inline const cp15_list mmu = {"TTBR0", "DACR", "TLBIALL"};
inline const cp15_list regions = {"TTBR0", "DACR", "D_ACCESS", "D_REGION7"};
inline const cp15_list cpuid = {"MPIDR", "ID_PFR1", "ID_MMFR0", "ID_MMFR1"};
inline const cp15_list hyp = {"VPIDR", "VMPIDR", "HSCTLR", "HCR", "HDCR", "HCPTR", "HSTR", "HVBAR"};
inline const cp15_list gic = {"ICC_HSRE", "ICH_HCR"};

inline const cp15_list v4 = mmu + cp15_list{"ICIALLU", "INV_D", "INV_BOTH", "DSB"};
inline const cp15_list v4t = v4 + cp15_list{"DCCIMVAC", "FLUSH_INDEX"};
inline const cp15_list v5tej = v4t + cp15_list{"TEST_FLUSH"};
inline const cp15_list whole_cache_clean = v4t + cp15_list{"FLUSH_D", "ISB", "BPIALL"};
inline const cp15_list v6 = whole_cache_clean + cp15_list{"FLUSH_UNIFIED", "TTBCR"};
inline const cp15_list v7 =
    cpuid + cp15_list{"ICIALLU", "BPIALL", "DCCIMVAC", "FLUSH_INDEX", "DSB", "ISB"};
inline const cp15_list v7_virtualisation = v7 + mmu + hyp + cp15_list{"TTBCR"};
inline const cp15_list unified_unit = regions + cp15_list{"INV_UNIFIED"};
inline const cp15_list split_unit = regions + cp15_list{"I_CACHEABLE", "I_ACCESS", "I_REGION7"} +
                                    cp15_list{"ICIALLU", "INV_D", "FLUSH_INDEX", "DSB"};

}  // namespace with

// clang-format off
inline const processor_id
    strongarm          = {0x6901B119, 0x6901B119, {32,    8, 32}, with::v4},
    arm740             = {0x41807400, 0x41807400, { 4,  128, 16}, with::unified_unit},
    arm920             = {0x41129200, 0x0D172172, {64,    8, 32}, with::v4t},
    arm926             = {0x41069265, 0x1D152152, { 4,  128, 32}, with::v5tej},
    arm940_without_ctr = {0x41029400, 0x41029400, {64,    4, 16}, with::split_unit},
    arm940             = {0x41129402, 0x0F0F10F1, {64,    4, 16}, with::split_unit},
    arm946             = {0x41059461, 0x0F152152, { 4,  128, 32}, with::split_unit},
    arm946_128_kib     = {0x41059461, 0x0F212152, { 4, 1024, 32}, with::split_unit},
    faraday            = {0x66055261, 0x0F152152, { 4,  128, 32}, with::whole_cache_clean},
    arm1136            = {0x4107B362, 0x1D152152, { 4,  128, 32}, with::v6},
    arm1176            = {0x410FB767, 0x1D152152, { 4,  128, 32}, with::v6 + with::cpuid,
                          0x01130003, 0x10030302},
    cortex_r5          = {0x411FC153, 0x8003C003, { 4,  256, 32}, with::v7,
                          0x00210030, 0x00000000, true},
    cortex_a15         = {0x412FC0F1, 0x8444C004, { 2,  256, 64}, with::v7_virtualisation,
                          0x10201105, 0x20000000, true};
// clang-format on
