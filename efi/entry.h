#pragma once

#include "efi/uefi/system_table.h"

// The PE entry point. It returns only when the kernel cannot be booted.
//
// The application runs before the fix-up and the zero fill: it has no absolute addresses, and its
// globals all have an initialiser, which puts them into the file.
extern "C" EFI_STATUS uefi_image_entry(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* system_table);
