#pragma once

#include "efi/uefi/base.h"

inline constexpr EFI_GUID KOVRA_EFI_TPM_EVENT_LOG_GUID =
    make_guid("B7799CB0-ECA2-4943-9667-1FAE07B747FA");

// Allocated as its own size plus log_size, which leaves three zero bytes behind the log.
struct tpm_event_log_record {
    uint32_t log_size;
    uint32_t final_events_size;  // how much of the final-events table the log already contains
    uint8_t log_format;
    uint8_t log_bytes[];
};
static_assert(sizeof(tpm_event_log_record) == 12);
static_assert(offsetof(tpm_event_log_record, log_bytes) == 9);

// Publishes a copy of the TPM's event log. Without a TPM or a log it does nothing.
void install_tpm_event_log_table();
