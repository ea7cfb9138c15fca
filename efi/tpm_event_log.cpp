#include "efi/tpm_event_log.h"

#include "efi/configuration_table.h"
#include "efi/console.h"
#include "efi/firmware.h"
#include "efi/uefi/tcg2.h"
#include "lib/bytes.h"
#include "lib/string.h"

namespace {

struct event_log {
    uint32_t format;
    const uint8_t* first_entry;
    const uint8_t* last_entry;
    bool is_empty;
};

template <typename Record>
const Record& view(const uint8_t* bytes) {
    static_assert(alignof(Record) == 1);
    return *reinterpret_cast<const Record*>(bytes);
}

// The description of the digests in a TCG 2 log's first entry, or null if that entry is not one.
const TCG_EfiSpecIDEventStruct* digest_description(const uint8_t* header) {
    const auto& event = view<TCG_PCR_EVENT>(header);
    if (read_le32(event.PCRIndex) != 0 || read_le32(event.EventType) != EV_NO_ACTION) {
        return nullptr;
    }
    for (const uint8_t byte : event.Digest) {
        if (byte != 0) {
            return nullptr;
        }
    }
    const auto& description = view<TCG_EfiSpecIDEventStruct>(header + sizeof(event));
    const bool valid =
        memcmp(description.signature, "Spec ID Event03", sizeof(description.signature)) == 0 &&
        read_le32(description.numberOfAlgorithms) != 0;
    return valid ? &description : nullptr;
}

const TCG_EfiSpecIdEventAlgorithmSize* find_algorithm(const TCG_EfiSpecIDEventStruct& description,
                                                      uint32_t id) {
    const auto* sizes = reinterpret_cast<const TCG_EfiSpecIdEventAlgorithmSize*>(&description + 1);
    for (uint32_t i = 0; i < read_le32(description.numberOfAlgorithms); ++i) {
        if (read_le16(sizes[i].algorithmId) == id) {
            return &sizes[i];
        }
    }
    return nullptr;
}

// The size of a TCG_PCR_EVENT2, or 0 when it cannot be measured.
int64_t tcg2_event_size(const uint8_t* entry, const uint8_t* header) {
    const auto& event = view<TCG_PCR_EVENT2>(entry);
    const TCG_EfiSpecIDEventStruct* description = digest_description(header);
    if (description == nullptr ||
        read_le32(event.count) != read_le32(description->numberOfAlgorithms)) {
        return 0;
    }
    const uint8_t* next = entry + sizeof(event);
    for (uint32_t i = 0; i < read_le32(event.count); ++i) {
        const auto* algorithm = find_algorithm(*description, read_le16(next));
        if (algorithm == nullptr) {
            return 0;
        }
        next += sizeof(algorithm->algorithmId) + read_le16(algorithm->digestSize);
    }
    const uint32_t data_size = read_le32(next);
    if (read_le32(event.EventType) == 0 && data_size == 0) {
        return 0;
    }
    return next + sizeof(data_size) - entry + int64_t{data_size};
}

bool get_event_log(EFI_TCG2_PROTOCOL* tcg2, uint32_t format, event_log& log) {
    EFI_PHYSICAL_ADDRESS first = 0;
    EFI_PHYSICAL_ADDRESS last = 0;
    BOOLEAN truncated = 0;
    const EFI_STATUS status = tcg2->GetEventLog(tcg2, format, &first, &last, &truncated);
    log = {format, pointer_to<uint8_t>(first), pointer_to<uint8_t>(last), last == 0};
    return status == EFI_SUCCESS && first != 0;
}

int64_t measure_log(const event_log& log) {
    if (log.is_empty) {
        return 0;
    }
    const int64_t before_last = int64_t{address_of(log.last_entry)} - address_of(log.first_entry);
    if (log.format == EFI_TCG2_EVENT_LOG_FORMAT_TCG_2) {
        return before_last + tcg2_event_size(log.last_entry, log.first_entry);
    }
    return before_last + int64_t{sizeof(TCG_PCR_EVENT)} +
           read_le32(view<TCG_PCR_EVENT>(log.last_entry).EventSize);
}

uint32_t measure_final_events(const event_log& log) {
    const auto* table =
        static_cast<const uint8_t*>(find_configuration_table(EFI_TCG2_FINAL_EVENTS_TABLE_GUID));
    if (table == nullptr) {
        return 0;
    }
    const uint8_t* entries = table + sizeof(EFI_TCG2_FINAL_EVENTS_TABLE);
    uint32_t total = 0;
    for (auto left = static_cast<int32_t>(
             read_le32(view<EFI_TCG2_FINAL_EVENTS_TABLE>(table).NumberOfEvents));
         left > 0; --left) {
        const int64_t size = tcg2_event_size(entries + total, log.first_entry);
        if (size == 0 || size > UINT32_MAX - total) {
            break;
        }
        total += size;
    }
    return total;
}

}  // namespace

void install_tpm_event_log_table() {
    EFI_TCG2_PROTOCOL* tcg2 = nullptr;
    event_log log;
    if (locate_protocol(EFI_TCG2_PROTOCOL_GUID, tcg2) != EFI_SUCCESS ||
        !(get_event_log(tcg2, EFI_TCG2_EVENT_LOG_FORMAT_TCG_2, log) ||
          get_event_log(tcg2, EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2, log))) {
        return;
    }
    const int64_t log_size = measure_log(log);
    const int64_t record_size = log_size + int64_t{sizeof(tpm_event_log_record)};
    if (log_size < 0 || record_size > UINT32_MAX) {
        return;
    }
    tpm_event_log_record* record = nullptr;
    if (allocate_pool(record_size, record) != EFI_SUCCESS) {
        log_printf(LEVEL_ERROR "ERROR: Unable to allocate memory for event log\n");
        return;
    }
    memset(record, 0, record_size);
    record->log_size = log_size;
    if (log.format == EFI_TCG2_EVENT_LOG_FORMAT_TCG_2) {
        record->final_events_size = measure_final_events(log);
    }
    record->log_format = log.format;
    memcpy(record->log_bytes, log.first_entry, log_size);
    if (install_configuration_table(KOVRA_EFI_TPM_EVENT_LOG_GUID, record) != EFI_SUCCESS) {
        free_pool(record);
    }
}
