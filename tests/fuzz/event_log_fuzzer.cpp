// The TPM event log. The firmware gives no size, so the entries are built to lie inside their
// buffers; what they hold, and whether they agree with the header, is up to the fuzzer.
#include <fuzzer/FuzzedDataProvider.h>

#include "efi/tpm_event_log.h"
#include "efi/uefi/tcg2.h"
#include "tests/fakes/firmware.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/event_log.h"

namespace {

bytes some_bytes(FuzzedDataProvider& input) {
    return input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(0, 40));
}

// An algorithm that is listed twice has the size of its first listing.
digest_kinds some_digests(FuzzedDataProvider& input, std::map<uint16_t, uint16_t>& sizes) {
    digest_kinds kinds(input.ConsumeIntegralInRange(0, 3));
    for (digest_kind& kind : kinds) {
        kind = {input.ConsumeIntegralInRange<uint16_t>(0, 4), input.ConsumeIntegral<uint8_t>()};
        sizes.emplace(kind.algorithm, kind.size);
    }
    return kinds;
}

bytes some_event(FuzzedDataProvider& input, std::map<uint16_t, uint16_t>& sizes) {
    digest_kinds kinds = some_digests(input, sizes);
    for (digest_kind& kind : kinds) {
        kind.size = sizes[kind.algorithm];
    }
    const auto type = input.ConsumeIntegral<uint8_t>();
    return tcg2_event(type, some_bytes(input), kinds);
}

}  // namespace

std::vector<bytes> seeds() {
    return {bytes(100, 1), noise(300)};
}

void try_input(const bytes& data) {
    FuzzedDataProvider input(data.data(), data.size());
    const uint32_t format = input.ConsumeIntegralInRange(1, 2);
    std::map<uint16_t, uint16_t> sizes;
    bytes log = tcg2_header(some_digests(input, sizes));
    if (const size_t place = input.ConsumeIntegral<uint8_t>(); place < 56 && place / 4 != 7) {
        log[place] = input.ConsumeIntegral<uint8_t>();  // any field of the header but a size
    }
    size_t last_entry = 0;
    for (int count = input.ConsumeIntegralInRange(0, 3); count != 0; --count) {
        last_entry = log.size();
        log = log + (format == 2 ? some_event(input, sizes) : tcg1_event(1, some_bytes(input)));
    }
    bytes final_events;
    const int final_count = input.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < final_count; ++i) {
        final_events = final_events + some_event(input, sizes);
    }

    fake_firmware firmware;
    const size_t misalignment = input.ConsumeIntegralInRange(0, 3);
    const uint32_t first = firmware.place(bytes(misalignment) + log) + misalignment;
    firmware.event_logs[format] = {first, first + last_entry};
    firmware.publish(EFI_TCG2_FINAL_EVENTS_TABLE_GUID,
                     final_events_table(final_count, final_events));
    install_tpm_event_log_table();

    const bytes record = firmware.table_bytes(KOVRA_EFI_TPM_EVENT_LOG_GUID);
    const auto size = value_at<uint32_t>(record, 0);
    expect(size == log.size() || size == last_entry, "the copy ends at an entry's boundary");
    expect(slice(record, 9, size + 3) == slice(log, 0, size) + bytes(3, 0), "the copy is the log");
    expect(value_at<uint32_t>(record, 4) <= final_events.size(),
           "the final events are not overrun");
}
