#include "efi/exit_boot_services.h"

#include "efi/console.h"
#include "efi/firmware.h"
#include "efi/options.h"
#include "efi/pci.h"
#include "efi/runtime_map.h"

namespace {

struct exit_boot_context {
    EFI_MEMORY_DESCRIPTOR* runtime_map;
    int* runtime_count_ref;
    void* tree;
    UINTN runtime_map_capacity;  // in bytes
};

// Runs between reading the map and handing its key back, so it must not change the map.
using exit_callback = EFI_STATUS (*)(const boot_memory_map_refs&, const exit_boot_context&);

EFI_STATUS refresh_memory_map_properties(const boot_memory_map_refs& refs,
                                         const exit_boot_context& context) {
    EFI_MEMORY_DESCRIPTOR* map = *refs.map_ref;
    const UINTN map_size = *refs.map_size_ref;
    const UINTN descriptor_size = *refs.descriptor_size_ref;
    if (runtime_map_size_needed(map, map_size, descriptor_size) > context.runtime_map_capacity) {
        return EFI_LOAD_ERROR;
    }
    *context.runtime_count_ref = 0;
    assign_runtime_virtual_addresses(map, map_size, descriptor_size, context.runtime_map,
                                     *context.runtime_count_ref);
    return write_memory_map_properties(context.tree, refs) ? EFI_SUCCESS : EFI_LOAD_ERROR;
}

// The spare descriptors let this re-read the map without allocating, which would change it again.
EFI_STATUS retry_exit(EFI_HANDLE image_handle, const boot_memory_map_refs& refs,
                      const exit_boot_context& context, exit_callback callback) {
    *refs.map_size_ref = *refs.buffer_size_ref;
    EFI_STATUS status =
        boot_services().GetMemoryMap(refs.map_size_ref, *refs.map_ref, refs.map_key_ref,
                                     refs.descriptor_size_ref, refs.descriptor_version_ref);
    if (status == EFI_SUCCESS) {
        status = callback(refs, context);
    }
    return status == EFI_SUCCESS ? boot_services().ExitBootServices(image_handle, *refs.map_key_ref)
                                 : status;
}

// On success the final map is the caller's.
EFI_STATUS exit_boot_services_with_retry(EFI_HANDLE image_handle, const boot_memory_map_refs& refs,
                                         const exit_boot_context& context, exit_callback callback) {
    EFI_STATUS status = fetch_memory_map(refs);
    if (status != EFI_SUCCESS) {
        return status;
    }
    status = callback(refs, context);
    if (status == EFI_SUCCESS) {
        if (flag_disable_early_pci_dma) {
            disable_pci_bus_mastering();
        }
        exit_attempted = true;
        status = boot_services().ExitBootServices(image_handle, *refs.map_key_ref);
        if (status == EFI_INVALID_PARAMETER) {  // the map has changed since it was read
            status = retry_exit(image_handle, refs, context, callback);
        }
    }
    if (status != EFI_SUCCESS) {
        free_pool(*refs.map_ref);
    }
    return status;
}

// The kernel can do without runtime services, so a refusal does not stop the boot.
void set_virtual_address_map(const boot_memory_map_refs& refs, const exit_boot_context& context) {
    const UINTN descriptor_size = *refs.descriptor_size_ref;
    if (runtime_services().SetVirtualAddressMap(*context.runtime_count_ref * descriptor_size,
                                                descriptor_size, *refs.descriptor_version_ref,
                                                context.runtime_map) != EFI_SUCCESS) {
        clear_runtime_virtual_addresses(*refs.map_ref, *refs.map_size_ref, descriptor_size);
    }
}

// `refs` describes the snapshot of the map, whose buffer becomes runtime_map.
bool build_tree_and_exit(EFI_HANDLE image_handle, void* tree, const final_tree_contents& contents,
                         boot_memory_map_refs refs) {
    if (!build_final_tree(tree, contents)) {
        log_printf(LEVEL_ERROR "ERROR: Unable to construct new device tree.\n");
        return false;
    }
    int runtime_count = 0;
    const exit_boot_context context = {*refs.map_ref, &runtime_count, tree, *refs.buffer_size_ref};
    EFI_MEMORY_DESCRIPTOR* final_map = nullptr;
    refs.map_ref = &final_map;
    if (exit_boot_services_with_retry(image_handle, refs, context, refresh_memory_map_properties) !=
        EFI_SUCCESS) {
        log_printf(LEVEL_ERROR "ERROR: Exit boot services failed.\n");
        return false;
    }
    if (!flag_novamap) {
        set_virtual_address_map(refs, context);
    }
    return true;
}

}  // namespace

EFI_STATUS finalize_tree_and_exit_boot_services(EFI_HANDLE image_handle, uint32_t& tree_addr,
                                                const final_tree_contents& contents) {
    // The snapshot is read only to get a buffer that is large enough for the runtime descriptors.
    EFI_MEMORY_DESCRIPTOR* snapshot = nullptr;
    UINTN map_size, descriptor_size, map_key, buffer_size;
    uint32_t descriptor_version;
    const boot_memory_map_refs refs = {&snapshot,           &map_size, &descriptor_size,
                                       &descriptor_version, &map_key,  &buffer_size};
    if (const EFI_STATUS status = fetch_memory_map(refs); status != EFI_SUCCESS) {
        log_printf(LEVEL_ERROR "ERROR: Unable to retrieve UEFI memory map.\n");
        return status;
    }
    log_printf(LEVEL_INFO "Exiting boot services...\n");

    if (allocate_pages_below(final_tree_capacity, tree_addr, no_ceiling) != EFI_SUCCESS) {
        log_printf(LEVEL_ERROR "ERROR: Unable to allocate memory for new device tree.\n");
    } else if (build_tree_and_exit(image_handle, pointer_to(tree_addr), contents, refs)) {
        return EFI_SUCCESS;
    } else {
        free_pages_by_size(final_tree_capacity, tree_addr);
    }
    free_pool(snapshot);
    return EFI_LOAD_ERROR;
}
