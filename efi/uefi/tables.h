// Configuration tables that the firmware publishes.
#pragma once

#include "efi/uefi/base.h"

inline constexpr EFI_GUID EFI_DTB_TABLE_GUID = make_guid("B1B621D5-F19C-41A5-830B-D9152C69AAE0");

inline constexpr EFI_GUID EFI_PROPERTIES_TABLE_GUID =
    make_guid("880AACA3-4ADC-4A04-9079-B747340825E5");
inline constexpr uint64_t EFI_PROPERTIES_RUNTIME_MEMORY_PROTECTION_NON_EXECUTABLE_PE_DATA = 0x1;

struct EFI_PROPERTIES_TABLE {
    uint32_t Version;
    uint32_t Length;
    uint64_t MemoryProtectionAttribute;
};
static_assert(sizeof(EFI_PROPERTIES_TABLE) == 16);

inline constexpr EFI_GUID EFI_RT_PROPERTIES_TABLE_GUID =
    make_guid("EB66918A-7EEF-402A-842E-931D21C38AE9");
inline constexpr uint32_t EFI_RT_SUPPORTED_SET_VIRTUAL_ADDRESS_MAP = 0x80;

struct EFI_RT_PROPERTIES_TABLE {
    uint16_t Version;
    uint16_t Length;
    uint32_t RuntimeServicesSupported;
};
static_assert(sizeof(EFI_RT_PROPERTIES_TABLE) == 8);
