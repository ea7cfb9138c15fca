// The way to the firmware, and typed forms of the services that many steps use.
#pragma once

#include "efi/uefi/system_table.h"

extern EFI_SYSTEM_TABLE* system_table_ptr;

// Set from the first ExitBootServices call on. Even if that failed, the firmware may be half shut
// down, and only its memory services may be called.
extern bool exit_attempted;

EFI_BOOT_SERVICES& boot_services();

inline EFI_RUNTIME_SERVICES& runtime_services() {
    return *system_table_ptr->RuntimeServices;
}

// The firmware maps memory one to one, so an address is also a pointer.
template <typename T = void>
T* pointer_to(uint32_t address) {
    return reinterpret_cast<T*>(uintptr_t{address});
}

inline uint32_t address_of(const void* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

// Where the firmware stores a pointer of whatever type the caller expects.
struct pointer_result {
    template <typename T>
    pointer_result(T*& pointer) : place(reinterpret_cast<void**>(&pointer)) {}

    void** place;
};

[[nodiscard]] EFI_STATUS allocate_pool(UINTN size, pointer_result buffer,
                                       EFI_MEMORY_TYPE type = EfiLoaderData);
void free_pool(void* buffer);

[[nodiscard]] EFI_STATUS handle_protocol(EFI_HANDLE handle, const EFI_GUID& guid,
                                         pointer_result instance);
[[nodiscard]] EFI_STATUS locate_protocol(const EFI_GUID& guid, pointer_result instance);

// With a size of 0 and no buffer, EFI_BUFFER_TOO_SMALL says that there are handles.
[[nodiscard]] EFI_STATUS locate_handles(const EFI_GUID& protocol, UINTN& size, EFI_HANDLE* buffer);
