#pragma once

#include "efi/uefi/base.h"

inline constexpr EFI_GUID EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID =
    make_guid("964E5B22-6459-11D2-8E39-00A0C969723B");
inline constexpr EFI_GUID EFI_FILE_INFO_ID = make_guid("09576E92-6D3F-11D2-8E39-00A0C969723B");
inline constexpr uint64_t EFI_FILE_MODE_READ = 0x1;
inline constexpr uint64_t EFI_FILE_DIRECTORY = 0x10;

// The file's name follows.
struct EFI_FILE_INFO {
    uint64_t Size;
    uint64_t FileSize;
    uint64_t PhysicalSize;
    uint8_t CreateTime[16];
    uint8_t LastAccessTime[16];
    uint8_t ModificationTime[16];
    uint64_t Attribute;
};
static_assert(sizeof(EFI_FILE_INFO) == 80);

struct EFI_FILE_PROTOCOL {
    uint64_t Revision;
    service<EFI_STATUS(EFI_FILE_PROTOCOL*, EFI_FILE_PROTOCOL** file, const CHAR16* name,
                       uint64_t mode, uint64_t attributes)>
        Open;
    service<EFI_STATUS(EFI_FILE_PROTOCOL*)> Close;
    void* Delete;
    service<EFI_STATUS(EFI_FILE_PROTOCOL*, UINTN* size, void* buffer)> Read;
    void *Write, *GetPosition, *SetPosition;
    service<EFI_STATUS(EFI_FILE_PROTOCOL*, const EFI_GUID* type, UINTN* size, void* buffer)>
        GetInfo;
};
static_assert(on_arm(offsetof(EFI_FILE_PROTOCOL, GetInfo) == 36));

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
    uint64_t Revision;
    service<EFI_STATUS(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*, EFI_FILE_PROTOCOL** root)> OpenVolume;
};
