// What is read from the firmware and published for the kernel.
#include <gmock/gmock.h>

#include "efi/cpu_state.h"
#include "efi/random_seed.h"
#include "efi/secure_boot.h"
#include "efi/tpm_event_log.h"
#include "efi/uefi/tcg2.h"
#include "tests/fakes/firmware.h"
#include "tests/support/event_log.h"

namespace {

TEST(CpuState, RecordsTheControlRegisterOfTheMode) {
    const std::tuple<uint32_t, uint32_t, const char*> rows[] = {
        {0x1DF, 0xC5187D, "SVC mode with MMU enabled"},
        {0x1DA, 0x30C50818, "HYP mode with MMU disabled"}};
    for (const auto& [cpsr, control, words] : rows) {
        fake_firmware firmware;
        firmware.cpsr = cpsr;
        ASSERT_EQ(check_cpu_state_at_entry(), EFI_SUCCESS);
        firmware.cpsr = 0xD3;
        firmware.sctlr = 0x78;
        record_cpu_state_at_exit();
        const uint32_t record[] = {cpsr, control, 0xD3, 0x78};
        EXPECT_EQ(firmware.table_bytes(KOVRA_EFI_CPU_STATE_TABLE_GUID), bytes_at(record, 16));
        EXPECT_EQ(firmware.console(), std::string("EFI stub: Entering in ") + words + "\n");
    }
}

TEST(CpuState, OnlyAProcessorWithLpaePasses) {
    for (uint32_t vmsa = 0; vmsa < 16; ++vmsa) {
        fake_firmware firmware;
        firmware.id_mmfr0 = 0x10201150 | vmsa;
        const bool has_lpae = vmsa >= 5 && vmsa <= 7;
        EXPECT_EQ(check_cpu_state_at_entry(), has_lpae ? EFI_SUCCESS : EFI_UNSUPPORTED);
        EXPECT_EQ(firmware.pool.size(), has_lpae ? 1U : 0U);
    }
}

TEST(SecureBoot, IsOffOnlyWhenTheVariablesSaySo) {
    const std::pair<std::u16string, fake_variable> on = {u"SecureBoot", {{1}}};
    const std::pair<std::map<std::u16string, fake_variable>, secure_boot_state> rows[] = {
        {{}, secure_boot_disabled},
        {{{u"SecureBoot", {{0}}}}, secure_boot_disabled},
        {{{u"SecureBoot", {{2}}}}, secure_boot_enabled},
        {{{u"SecureBoot", {{0, 0}}}}, secure_boot_unknown},
        {{on, {u"SetupMode", {{1}}}}, secure_boot_disabled},
        {{on, {u"SetupMode", {{2}}}, {u"MokSBStateRT", {{2}}}}, secure_boot_enabled},
        {{on, {u"MokSBStateRT", {{1}, 6}}}, secure_boot_disabled},
        {{on, {u"MokSBStateRT", {{1}, 7}}}, secure_boot_enabled},
    };
    const std::map<secure_boot_state, std::string> messages = {
        {secure_boot_unknown, "EFI stub: ERROR: Could not determine UEFI Secure Boot status.\n"},
        {secure_boot_disabled, ""},
        {secure_boot_enabled, "EFI stub: UEFI Secure Boot is enabled.\n"}};
    for (const auto& [variables, state] : rows) {
        fake_firmware firmware;
        firmware.variables = variables;
        EXPECT_EQ(query_secure_boot_state(), state);
        EXPECT_EQ(firmware.console(), messages.at(state));
    }
}

// Freed memory is poisoned, but whether it was wiped is the very question.
[[gnu::no_sanitize_address]] bool is_wiped(uint32_t address, size_t size) {
    uint8_t bits = 0;
    for (size_t i = 0; i < size; ++i) {
        bits |= pointer_to<volatile uint8_t>(address)[i];
    }
    return bits == 0;
}

TEST(RandomSeed, TakesOverAndWipesAnEarlierSeedOfUpTo512Bytes) {
    for (const auto& [earlier_size, taken] : {std::pair{0, 0}, {1, 1}, {512, 512}, {513, 0}}) {
        fake_firmware firmware;
        firmware.has_rng = true;
        firmware.fail("GetRNG raw", EFI_UNSUPPORTED);
        const uint32_t earlier =
            firmware.publish(KOVRA_EFI_RANDOM_SEED_TABLE_GUID, sized(noise(earlier_size, 9)));
        EXPECT_EQ(install_random_seed_table(), EFI_SUCCESS);
        EXPECT_EQ(firmware.table_bytes(KOVRA_EFI_RANDOM_SEED_TABLE_GUID),
                  sized(firmware.random_bytes + noise(taken, 9)));
        EXPECT_EQ(firmware.pool.at(firmware.table(KOVRA_EFI_RANDOM_SEED_TABLE_GUID)).type,
                  EfiACPIReclaimMemory);
        EXPECT_EQ(firmware.pool.contains(pointer_to(earlier)), taken == 0);
        EXPECT_TRUE(is_wiped(earlier + 4, taken));
        EXPECT_EQ(firmware.console(), "");
    }
}

TEST(RandomSeed, AFailureKeepsTheEarlierSeedAndLeavesNoCopy) {
    const std::pair<const char*, std::string> rows[] = {
        {"AllocatePool", "Failed to allocate memory for RNG seed."},
        {"GetRNG raw", "Failed to obtain seed from EFI_RNG_PROTOCOL"},
        {"InstallConfigurationTable", "Failed to obtain seed from EFI_RNG_PROTOCOL"},
    };
    for (const auto& [service, warning] : rows) {
        fake_firmware firmware;
        firmware.has_rng = true;
        firmware.publish(KOVRA_EFI_RANDOM_SEED_TABLE_GUID, sized(noise(16)));
        const uint32_t next_block = firmware.place({}) + 32;
        firmware.fail(service);
        EXPECT_EQ(install_random_seed_table(), EFI_DEVICE_ERROR);
        EXPECT_EQ(firmware.console(),
                  "EFI stub: WARNING: " + warning +
                      "\nEFI stub: WARNING: Retaining bootloader-supplied seed only");
        EXPECT_EQ(firmware.table_bytes(KOVRA_EFI_RANDOM_SEED_TABLE_GUID), sized(noise(16)));
        EXPECT_TRUE(firmware.count("FreePool") == 0 || is_wiped(next_block, 4 + 32 + 16));
    }
}

bytes log_record(uint8_t format, const bytes& log, uint32_t final_events_size = 0) {
    return little_endian(log.size(), 4) + little_endian(final_events_size, 4) + bytes{format} +
           log + bytes(3, 0);
}

TEST(EventLog, IsCopiedAsFarAsItCanBeMeasured) {
    const bytes header = tcg2_header();
    const bytes event = tcg2_event(8, noise(5));
    const bytes old_event = tcg1_event(8, noise(5));
    const bytes blank = tcg2_event(0, {});
    const bytes wrong_header = with_word(header, 44, 0);
    const bytes nothing;
    const struct {
        const char* name;
        uint32_t format;
        bytes earlier_entries, last_entry, record;
        bytes final_events = final_events_table(0, {});
    } rows[] = {
        {"TCG 1.2", 1, old_event, old_event, log_record(1, old_event + old_event),
         final_events_table(1, event)},
        {"TCG 2", 2, header + event, event, log_record(2, header + event + event, 2 * event.size()),
         final_events_table(2, event + event + event)},
        {"only the header", 2, {}, header, log_record(2, {})},
        {"another signature", 2, wrong_header, event, log_record(2, wrong_header),
         final_events_table(1, event)},
        {"blank entries", 2, header, blank, log_record(2, header, event.size()),
         final_events_table(3, event + blank + event)},
        {"unknown algorithm", 2, header, tcg2_event(8, {}, {{0x04, 20}, {0x0C, 48}}),
         log_record(2, header)},
        {"too few digests", 2, header, tcg2_event(8, {}, {{0x04, 20}}), log_record(2, header),
         final_events_table(0x80000000, event)},
        {"size wraps", 2, header, with_word(event, 68, -50), nothing},
        {"no room for the record's own bytes", 1, {}, with_word(old_event, 28, -44), nothing},
    };
    for (const auto& row : rows) {
        fake_firmware firmware;
        const uint32_t first = firmware.place(bytes{0} + row.earlier_entries + row.last_entry) + 1;
        firmware.event_logs[row.format] = {first, first + row.earlier_entries.size()};
        firmware.publish(EFI_TCG2_FINAL_EVENTS_TABLE_GUID, row.final_events);
        install_tpm_event_log_table();
        EXPECT_EQ(firmware.table_bytes(KOVRA_EFI_TPM_EVENT_LOG_GUID), row.record) << row.name;
        EXPECT_EQ(firmware.console(), "") << row.name;
    }
}

TEST(EventLog, OddLocationsGiveAnEmptyRecordOrNone) {
    fake_firmware firmware;
    const uint32_t entry = firmware.place(tcg1_event(8, {}));
    firmware.event_logs = {{2, {0, 0}}, {1, {entry + 33, entry}}};
    install_tpm_event_log_table();
    EXPECT_EQ(firmware.count("AllocatePool"), 0U) << "a negative size";
    firmware.event_logs[2] = {entry, 0};
    install_tpm_event_log_table();
    EXPECT_EQ(firmware.table_bytes(KOVRA_EFI_TPM_EVENT_LOG_GUID), log_record(2, {}));
}

}  // namespace
