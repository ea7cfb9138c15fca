#include "efi/firmware.h"

EFI_SYSTEM_TABLE* system_table_ptr = nullptr;
bool exit_attempted = false;

void free_pool(void* buffer) {
    boot_services().FreePool(buffer);
}

EFI_STATUS locate_handles(const EFI_GUID& protocol, UINTN& size, EFI_HANDLE* buffer) {
    return boot_services().LocateHandle(ByProtocol, &protocol, nullptr, &size, buffer);
}
