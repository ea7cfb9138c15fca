#pragma once

#include "efi/uefi/base.h"

inline constexpr EFI_GUID MOK_VARIABLE_VENDOR_GUID =
    make_guid("605DAB50-E046-4300-ABB6-3DD810DD8B23");

enum secure_boot_state { secure_boot_unknown = 1, secure_boot_disabled, secure_boot_enabled };

secure_boot_state query_secure_boot_state();
