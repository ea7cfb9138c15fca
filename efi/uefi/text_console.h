#pragma once

#include "efi/uefi/base.h"

// Marks the handles of the devices that the firmware's console writes to. It has no interface.
inline constexpr EFI_GUID CONSOLE_OUT_DEVICE_GUID =
    make_guid("D3B36F2C-D551-11D4-9A46-0090273FC14D");

struct EFI_INPUT_KEY {
    uint16_t ScanCode;
    CHAR16 UnicodeChar;
};

struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL {
    void* Reset;
    service<EFI_STATUS(EFI_SIMPLE_TEXT_INPUT_PROTOCOL*, EFI_INPUT_KEY* key)> ReadKeyStroke;
    EFI_EVENT WaitForKey;
};
static_assert(on_arm(sizeof(EFI_SIMPLE_TEXT_INPUT_PROTOCOL) == 12));

struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
    void* Reset;
    service<EFI_STATUS(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, const CHAR16* text)> OutputString;
};
