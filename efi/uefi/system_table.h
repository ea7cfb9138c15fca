#pragma once

#include "efi/uefi/boot_services.h"
#include "efi/uefi/runtime_services.h"
#include "efi/uefi/text_console.h"

inline constexpr uint64_t EFI_SYSTEM_TABLE_SIGNATURE = 0x5453595320494249;  // "IBI SYST"

struct EFI_CONFIGURATION_TABLE {
    EFI_GUID VendorGuid;
    void* VendorTable;
};
static_assert(on_arm(sizeof(EFI_CONFIGURATION_TABLE) == 20));

struct EFI_SYSTEM_TABLE {
    EFI_TABLE_HEADER Hdr;
    const CHAR16* FirmwareVendor;
    uint32_t FirmwareRevision;
    EFI_HANDLE ConsoleInHandle;
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* ConIn;
    EFI_HANDLE ConsoleOutHandle;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConOut;
    EFI_HANDLE StandardErrorHandle;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* StdErr;
    EFI_RUNTIME_SERVICES* RuntimeServices;
    EFI_BOOT_SERVICES* BootServices;
    UINTN NumberOfTableEntries;
    EFI_CONFIGURATION_TABLE* ConfigurationTable;
};
static_assert(on_arm(sizeof(EFI_SYSTEM_TABLE) == 72));
static_assert(on_arm(offsetof(EFI_SYSTEM_TABLE, BootServices) == 60));
