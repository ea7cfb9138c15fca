#pragma once

#include "efi/uefi/device_path.h"

inline constexpr EFI_GUID EFI_LOAD_FILE2_PROTOCOL_GUID =
    make_guid("4006C0C1-FCB3-403E-996D-4A6C8724E06D");

struct EFI_LOAD_FILE2_PROTOCOL {
    service<EFI_STATUS(EFI_LOAD_FILE2_PROTOCOL*, const EFI_DEVICE_PATH_PROTOCOL* path,
                       BOOLEAN boot_policy, UINTN* size, void* buffer)>
        LoadFile;
};
