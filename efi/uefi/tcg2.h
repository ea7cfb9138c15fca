// The TCG EFI protocol and its event logs. The log's records lie at any alignment.
#pragma once

#include "efi/uefi/base.h"

inline constexpr EFI_GUID EFI_TCG2_PROTOCOL_GUID =
    make_guid("607F766C-7455-42BE-930B-E4D76DB2720F");
inline constexpr EFI_GUID EFI_TCG2_FINAL_EVENTS_TABLE_GUID =
    make_guid("1E2ED096-30E2-4254-BD89-863BBEF82325");

inline constexpr uint32_t EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2 = 1;
inline constexpr uint32_t EFI_TCG2_EVENT_LOG_FORMAT_TCG_2 = 2;
inline constexpr uint32_t EV_NO_ACTION = 3;

struct EFI_TCG2_PROTOCOL {
    void* GetCapability;
    service<EFI_STATUS(EFI_TCG2_PROTOCOL*, uint32_t format, EFI_PHYSICAL_ADDRESS* location,
                       EFI_PHYSICAL_ADDRESS* last_entry, BOOLEAN* truncated)>
        GetEventLog;
};

using unaligned_u16 = uint8_t[2];
using unaligned_u32 = uint8_t[4];

// Every entry of a TCG 1.2 log, and the first of a TCG 2 log. The event data follows.
struct TCG_PCR_EVENT {
    unaligned_u32 PCRIndex;
    unaligned_u32 EventType;
    uint8_t Digest[20];
    unaligned_u32 EventSize;
};
static_assert(sizeof(TCG_PCR_EVENT) == 32);

// The event data of a TCG 2 log's first entry. Its digestSizes follow.
struct TCG_EfiSpecIDEventStruct {
    char signature[16];
    unaligned_u32 platformClass;
    uint8_t versions[3];
    uint8_t uintnSize;
    unaligned_u32 numberOfAlgorithms;
};
static_assert(sizeof(TCG_EfiSpecIDEventStruct) == 28);

struct TCG_EfiSpecIdEventAlgorithmSize {
    unaligned_u16 algorithmId;
    unaligned_u16 digestSize;
};

// Every later entry. Then come the digests, each behind its 16-bit hashAlg, a 32-bit EventSize and
// the event data.
struct TCG_PCR_EVENT2 {
    unaligned_u32 PCRIndex;
    unaligned_u32 EventType;
    unaligned_u32 count;
};
static_assert(sizeof(TCG_PCR_EVENT2) == 12);

// TCG_PCR_EVENT2 entries follow.
struct EFI_TCG2_FINAL_EVENTS_TABLE {
    uint8_t Version[8];
    unaligned_u32 NumberOfEvents, NumberOfEventsHigh;
};
