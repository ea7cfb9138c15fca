// The memory map, and pages of EfiLoaderData below 4 GiB. An address is written only on success.
#pragma once

#include "efi/uefi/memory.h"

inline constexpr uint32_t no_ceiling = UINT32_MAX;

// Where fetch_memory_map puts what it learns.
struct boot_memory_map_refs {
    EFI_MEMORY_DESCRIPTOR** map_ref;
    UINTN* map_size_ref;
    UINTN* descriptor_size_ref;
    uint32_t* descriptor_version_ref;  // may be null
    UINTN* map_key_ref;                // may be null
    UINTN* buffer_size_ref;
};

// Reads the map into a pool buffer that the caller frees. It has room for eight more descriptors.
[[nodiscard]] EFI_STATUS fetch_memory_map(const boot_memory_map_refs& refs);

// A map is walked in steps of the descriptor size that the firmware reported.
inline EFI_MEMORY_DESCRIPTOR& descriptor_at(EFI_MEMORY_DESCRIPTOR* map, UINTN offset) {
    return *reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(reinterpret_cast<uint8_t*>(map) + offset);
}

constexpr uint32_t pages_for(uint32_t size) {
    return size / EFI_PAGE_SIZE + (size % EFI_PAGE_SIZE != 0 ? 1 : 0);
}

// The block lies wholly at or below the ceiling.
[[nodiscard]] EFI_STATUS allocate_pages_below(uint32_t size, uint32_t& address, uint32_t ceiling);

// The first fit in the order of the map. The alignment is a power of two.
[[nodiscard]] EFI_STATUS allocate_pages_lowest_above(uint32_t size, uint32_t alignment,
                                                     uint32_t& address, uint32_t minimum);

// A size of 0 frees nothing.
void free_pages_by_size(uint32_t size, uint32_t address);

// Copies an image into a new block, at the preferred address if that is free, and updates
// `image_address`. The old memory is not freed.
[[nodiscard]] EFI_STATUS relocate_image(uint32_t* image_address, uint32_t image_size,
                                        uint32_t allocation_size, uint32_t preferred_address,
                                        uint32_t alignment, uint32_t minimum);
