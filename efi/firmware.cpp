#include "efi/firmware.h"

EFI_SYSTEM_TABLE* system_table_ptr = nullptr;
bool exit_attempted = false;

// A call is shorter than reaching a global relative to the program counter.
[[gnu::noinline]] EFI_BOOT_SERVICES& boot_services() {
    return *system_table_ptr->BootServices;
}

EFI_STATUS allocate_pool(UINTN size, pointer_result buffer, EFI_MEMORY_TYPE type) {
    return boot_services().AllocatePool(type, size, buffer.place);
}

void free_pool(void* buffer) {
    boot_services().FreePool(buffer);
}

EFI_STATUS handle_protocol(EFI_HANDLE handle, const EFI_GUID& guid, pointer_result instance) {
    return boot_services().HandleProtocol(handle, &guid, instance.place);
}

EFI_STATUS locate_protocol(const EFI_GUID& guid, pointer_result instance) {
    return boot_services().LocateProtocol(&guid, nullptr, instance.place);
}

EFI_STATUS locate_handles(const EFI_GUID& protocol, UINTN& size, EFI_HANDLE* buffer) {
    return boot_services().LocateHandle(ByProtocol, &protocol, nullptr, &size, buffer);
}
