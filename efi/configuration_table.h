#pragma once

#include "efi/uefi/base.h"

// The first table under this GUID, or null.
void* find_configuration_table(EFI_GUID guid);

// The record is pool memory. It stays the caller's if this fails.
[[nodiscard]] EFI_STATUS install_configuration_table(const EFI_GUID& guid, void* record);

// Withdraws and frees a record. One that the firmware will not let go of stays allocated, because
// whatever boots next would otherwise find freed memory under its GUID.
void withdraw_configuration_table(const EFI_GUID& guid, void* record);
