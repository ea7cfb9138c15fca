#pragma once

#include "efi/uefi/text_console.h"

// EFI_SUCCESS with the key, EFI_TIMEOUT, or the reason why there can be no waiting.
[[nodiscard]] EFI_STATUS wait_for_key_or_timeout(uint32_t microseconds, EFI_INPUT_KEY& key);
