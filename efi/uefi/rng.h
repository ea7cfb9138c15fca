#pragma once

#include "efi/uefi/base.h"

inline constexpr EFI_GUID EFI_RNG_PROTOCOL_GUID = make_guid("3152BCA5-EADE-433D-862E-C01CDC291F44");
inline constexpr EFI_GUID EFI_RNG_ALGORITHM_RAW = make_guid("E43176D7-B6E8-4827-B784-7FFDC4B68561");

struct EFI_RNG_PROTOCOL {
    void* GetInfo;
    service<EFI_STATUS(EFI_RNG_PROTOCOL*, const EFI_GUID* algorithm, UINTN size, uint8_t* bytes)>
        GetRNG;
};
