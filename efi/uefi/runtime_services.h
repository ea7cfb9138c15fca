#pragma once

#include "efi/uefi/memory.h"

inline constexpr EFI_GUID EFI_GLOBAL_VARIABLE = make_guid("8BE4DF61-93CA-11D2-AA0D-00E098032B8C");
inline constexpr uint32_t EFI_VARIABLE_NON_VOLATILE = 0x1;

struct EFI_RUNTIME_SERVICES {
    EFI_TABLE_HEADER Hdr;
    void *GetTime, *SetTime, *GetWakeupTime, *SetWakeupTime;
    service<EFI_STATUS(UINTN map_size, UINTN descriptor_size, uint32_t descriptor_version,
                       EFI_MEMORY_DESCRIPTOR* map)>
        SetVirtualAddressMap;
    void* ConvertPointer;
    service<EFI_STATUS(const CHAR16* name, const EFI_GUID* vendor, uint32_t* attributes,
                       UINTN* size, void* data)>
        GetVariable;
};
static_assert(on_arm(offsetof(EFI_RUNTIME_SERVICES, SetVirtualAddressMap) == 0x28));
static_assert(on_arm(offsetof(EFI_RUNTIME_SERVICES, GetVariable) == 0x30));
