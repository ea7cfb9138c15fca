#include "efi/memory.h"

#include "efi/console.h"
#include "efi/firmware.h"
#include "lib/bytes.h"
#include "lib/string.h"

namespace {

constexpr uint32_t first_guess_descriptors = 32;
constexpr uint32_t spare_descriptors = 8;
constexpr uint64_t address_space_size = uint64_t{1} << 32;

EFI_STATUS allocate_pages(EFI_ALLOCATE_TYPE type, uint32_t size, EFI_PHYSICAL_ADDRESS where,
                          uint32_t& address) {
    const EFI_STATUS status =
        boot_services().AllocatePages(type, EfiLoaderData, pages_for(size), &where);
    if (status == EFI_SUCCESS) {
        address = static_cast<uint32_t>(where);
    }
    return status;
}

bool allocate_in_region(const EFI_MEMORY_DESCRIPTOR& region, uint32_t size, uint32_t alignment,
                        uint32_t& address, uint32_t minimum) {
    if (region.Type != EfiConventionalMemory || region.PhysicalStart >= address_space_size) {
        return false;
    }
    const uint64_t start = round_up(larger<uint64_t>(region.PhysicalStart, minimum), alignment);
    const uint64_t end = start + uint64_t{pages_for(size)} * EFI_PAGE_SIZE;
    return end <= address_space_size &&
           end <= region.PhysicalStart + region.NumberOfPages * EFI_PAGE_SIZE &&
           allocate_pages(AllocateAddress, size, start, address) == EFI_SUCCESS;
}

}  // namespace

EFI_STATUS fetch_memory_map(const boot_memory_map_refs& refs) {
    UINTN& map_size = *refs.map_size_ref;
    UINTN& descriptor_size = *refs.descriptor_size_ref;
    UINTN& buffer_size = *refs.buffer_size_ref;
    buffer_size = first_guess_descriptors * sizeof(EFI_MEMORY_DESCRIPTOR);
    for (;;) {
        EFI_MEMORY_DESCRIPTOR* map = nullptr;
        EFI_STATUS status = allocate_pool(buffer_size, map);
        if (status != EFI_SUCCESS) {
            return status;
        }
        map_size = buffer_size;
        descriptor_size = 0;
        UINTN key = 0;
        uint32_t version = 0;
        status = boot_services().GetMemoryMap(&map_size, map, &key, &descriptor_size, &version);
        if (status == EFI_SUCCESS &&
            (buffer_size - map_size) / descriptor_size >= spare_descriptors) {
            if (refs.map_key_ref != nullptr) {
                *refs.map_key_ref = key;
            }
            if (refs.descriptor_version_ref != nullptr) {
                *refs.descriptor_version_ref = version;
            }
            *refs.map_ref = map;
            return EFI_SUCCESS;
        }
        free_pool(map);
        if (status != EFI_SUCCESS && status != EFI_BUFFER_TOO_SMALL) {
            return status;
        }
        buffer_size = map_size + spare_descriptors * descriptor_size;
    }
}

EFI_STATUS allocate_pages_below(uint32_t size, uint32_t& address, uint32_t ceiling) {
    const uint64_t end = round_down(uint64_t{ceiling} + 1, EFI_PAGE_SIZE);
    return allocate_pages(AllocateMaxAddress, size, end != 0 ? end - 1 : 0, address);
}

EFI_STATUS allocate_pages_lowest_above(uint32_t size, uint32_t alignment, uint32_t& address,
                                       uint32_t minimum) {
    EFI_MEMORY_DESCRIPTOR* map = nullptr;
    UINTN map_size = 0;
    UINTN descriptor_size = 0;
    UINTN buffer_size = 0;
    const EFI_STATUS status =
        fetch_memory_map({&map, &map_size, &descriptor_size, nullptr, nullptr, &buffer_size});
    if (status != EFI_SUCCESS) {
        return status;
    }
    bool claimed = false;
    for (UINTN offset = 0; !claimed && offset + descriptor_size <= map_size;
         offset += descriptor_size) {
        claimed = allocate_in_region(descriptor_at(map, offset), size,
                                     larger(alignment, EFI_PAGE_SIZE), address, minimum);
    }
    free_pool(map);
    return claimed ? EFI_SUCCESS : EFI_NOT_FOUND;
}

void free_pages_by_size(uint32_t size, uint32_t address) {
    if (size != 0) {
        boot_services().FreePages(address, pages_for(size));
    }
}

[[gnu::used]] EFI_STATUS relocate_image(uint32_t* image_address, uint32_t image_size,
                                        uint32_t allocation_size, uint32_t preferred_address,
                                        uint32_t alignment, uint32_t minimum) {
    if (image_address == nullptr || image_size == 0 || image_size > allocation_size) {
        return EFI_INVALID_PARAMETER;
    }
    uint32_t block = 0;
    EFI_STATUS status = allocate_pages(AllocateAddress, allocation_size, preferred_address, block);
    if (status != EFI_SUCCESS) {
        status = allocate_pages_lowest_above(allocation_size, alignment, block, minimum);
    }
    if (status != EFI_SUCCESS) {
        log_printf(LEVEL_ERROR "ERROR: Failed to allocate usable memory for kernel.\n");
        return status;
    }
    memcpy(pointer_to(block), pointer_to(*image_address), image_size);
    *image_address = block;
    return EFI_SUCCESS;
}
