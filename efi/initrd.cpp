#include "efi/initrd.h"

#include "efi/console.h"
#include "efi/firmware.h"
#include "efi/memory.h"
#include "efi/uefi/load_file2.h"

namespace {

constexpr struct {
    VENDOR_DEVICE_PATH vendor;
    EFI_DEVICE_PATH_PROTOCOL end;
} initrd_media_device_path = {
    {{MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, {sizeof(VENDOR_DEVICE_PATH)}},
     KOVRA_EFI_INITRD_MEDIA_GUID},
    {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {sizeof(EFI_DEVICE_PATH_PROTOCOL)}},
};
static_assert(sizeof(initrd_media_device_path) == 24);

// Leaves `path` at the part that the provider's own path did not match.
EFI_STATUS find_provider(const EFI_DEVICE_PATH_PROTOCOL*& path,
                         EFI_LOAD_FILE2_PROTOCOL*& provider) {
    EFI_HANDLE handle = nullptr;
    const EFI_STATUS status =
        boot_services().LocateDevicePath(&EFI_LOAD_FILE2_PROTOCOL_GUID, &path, &handle);
    return status == EFI_SUCCESS ? handle_protocol(handle, EFI_LOAD_FILE2_PROTOCOL_GUID, provider)
                                 : status;
}

}  // namespace

EFI_STATUS load_initrd_from_media_device_path(const EFI_LOADED_IMAGE_PROTOCOL& /*image*/,
                                              uint32_t* addr_out, uint32_t* size_out,
                                              uint32_t /*soft_ceiling*/, uint32_t hard_ceiling) {
    if (addr_out == nullptr || size_out == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    const EFI_DEVICE_PATH_PROTOCOL* path = &initrd_media_device_path.vendor.Header;
    EFI_LOAD_FILE2_PROTOCOL* provider = nullptr;
    EFI_STATUS status = find_provider(path, provider);
    if (status == EFI_NOT_FOUND) {
        *addr_out = *size_out = 0;
        return EFI_SUCCESS;
    }
    if (status != EFI_SUCCESS) {
        return status;
    }

    constexpr BOOLEAN boot_policy = 0;
    UINTN size = 0;
    if (provider->LoadFile(provider, path, boot_policy, &size, nullptr) != EFI_BUFFER_TOO_SMALL) {
        return EFI_LOAD_ERROR;
    }
    const uint32_t allocated = size;  // LoadFile may write another size back
    uint32_t address = 0;
    status = allocate_pages_below(allocated, address, hard_ceiling);
    if (status != EFI_SUCCESS) {
        return status;
    }
    if (provider->LoadFile(provider, path, boot_policy, &size, pointer_to(address)) !=
        EFI_SUCCESS) {
        free_pages_by_size(allocated, address);
        return EFI_LOAD_ERROR;
    }
    *addr_out = address;
    *size_out = size;
    log_printf(LEVEL_INFO "Loaded initrd from KOVRA_EFI_INITRD_MEDIA_GUID device path\n");
    return EFI_SUCCESS;
}
