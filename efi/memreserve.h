#pragma once

#include "efi/uefi/base.h"

inline constexpr EFI_GUID KOVRA_EFI_MEMRESERVE_TABLE_GUID =
    make_guid("888EB0C6-8EDE-4FF5-A8F0-9AEE5CB977C2");

// Publishes an empty record for the kernel's own memory reservations, since the kernel can no
// longer add a configuration table. A failure is only reported.
void install_memreserve_table();
