#include "efi/secure_boot.h"

#include "efi/console.h"
#include "efi/firmware.h"

namespace {

EFI_STATUS read_byte_variable(const CHAR16* name, const EFI_GUID& vendor, uint8_t& value,
                              uint32_t* attributes = nullptr) {
    UINTN size = sizeof(value);
    return runtime_services().GetVariable(name, &vendor, attributes, &size, &value);
}

// Only a volatile variable counts. An operating system could have written a non-volatile one.
bool owner_turned_validation_off() {
    uint8_t state = 0;
    uint32_t attributes = 0;
    return read_byte_variable(u"MokSBStateRT", MOK_VARIABLE_VENDOR_GUID, state, &attributes) ==
               EFI_SUCCESS &&
           (attributes & EFI_VARIABLE_NON_VOLATILE) == 0 && state == 1;
}

}  // namespace

secure_boot_state query_secure_boot_state() {
    uint8_t secure_boot = 0;
    const EFI_STATUS status = read_byte_variable(u"SecureBoot", EFI_GLOBAL_VARIABLE, secure_boot);
    if (status == EFI_NOT_FOUND) {
        return secure_boot_disabled;
    }
    if (status != EFI_SUCCESS) {
        log_printf(LEVEL_ERROR "ERROR: Could not determine UEFI Secure Boot status.\n");
        return secure_boot_unknown;
    }
    uint8_t setup_mode = 0;
    read_byte_variable(u"SetupMode", EFI_GLOBAL_VARIABLE, setup_mode);
    if (secure_boot == 0 || setup_mode == 1 || owner_turned_validation_off()) {
        return secure_boot_disabled;
    }
    log_printf(LEVEL_INFO "UEFI Secure Boot is enabled.\n");
    return secure_boot_enabled;
}
