#pragma once

#include "efi/uefi/system_table.h"

inline constexpr EFI_GUID EFI_LOADED_IMAGE_PROTOCOL_GUID =
    make_guid("5B1B31A1-9562-11D2-8E3F-00A0C969723B");

struct EFI_LOADED_IMAGE_PROTOCOL {
    uint32_t Revision;
    EFI_HANDLE ParentHandle;
    EFI_SYSTEM_TABLE* SystemTable;
    EFI_HANDLE DeviceHandle;
    EFI_DEVICE_PATH_PROTOCOL* FilePath;
    void* Reserved;
    uint32_t LoadOptionsSize;   // in bytes
    const CHAR16* LoadOptions;  // may be null, and need not be terminated
};
static_assert(on_arm(offsetof(EFI_LOADED_IMAGE_PROTOCOL, DeviceHandle) == 12));
static_assert(on_arm(offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptions) == 28));
