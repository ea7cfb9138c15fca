#include "efi/runtime_map.h"

#include "efi/configuration_table.h"
#include "efi/memory.h"
#include "efi/options.h"
#include "efi/random_seed.h"
#include "efi/uefi/tables.h"
#include "lib/bytes.h"
#include "lib/string.h"

uint64_t runtime_virtual_base = default_runtime_virtual_base;
bool flag_flat_runtime_mapping = false;

namespace {

constexpr uint32_t small_granule = 0x10000;
constexpr uint32_t large_granule = 0x200000;
constexpr uint64_t random_base_span = 0x7F000000;

template <typename Visitor>
void for_each_runtime_region(EFI_MEMORY_DESCRIPTOR* map, UINTN map_size, UINTN descriptor_size,
                             Visitor visit) {
    for (UINTN offset = 0; offset < map_size; offset += descriptor_size) {
        EFI_MEMORY_DESCRIPTOR& region = descriptor_at(map, offset);
        if ((region.Attribute & EFI_MEMORY_RUNTIME) != 0) {
            visit(region);
        }
    }
}

// A region keeps its position within 64 KiB, and one that large pages could map keeps that chance.
uint64_t take_packed_address(const EFI_MEMORY_DESCRIPTOR& region, uint64_t& cursor) {
    const uint64_t low = region.PhysicalStart % small_granule;
    const uint64_t size = region.NumberOfPages * EFI_PAGE_SIZE + low;
    const bool large = region.PhysicalStart % large_granule == 0 && size >= large_granule;
    const uint64_t start = round_up(cursor, large ? large_granule : small_granule);
    cursor = start + size;
    return start + low;
}

}  // namespace

void choose_runtime_mapping() {
    // Firmware that splits its runtime images into code and data needs them to stay together.
    const auto* properties = static_cast<const EFI_PROPERTIES_TABLE*>(
        find_configuration_table(EFI_PROPERTIES_TABLE_GUID));
    flag_flat_runtime_mapping =
        properties != nullptr &&
        (properties->MemoryProtectionAttribute &
         EFI_PROPERTIES_RUNTIME_MEMORY_PROTECTION_NON_EXECUTABLE_PE_DATA) != 0;

    const auto* services = static_cast<const EFI_RT_PROPERTIES_TABLE*>(
        find_configuration_table(EFI_RT_PROPERTIES_TABLE_GUID));
    if (services != nullptr &&
        (services->RuntimeServicesSupported & EFI_RT_SUPPORTED_SET_VIRTUAL_ADDRESS_MAP) == 0) {
        flag_novamap = true;
    }

    uint8_t random[4];
    if (!flag_nokaslr && !flag_flat_runtime_mapping &&
        read_random_bytes(sizeof(random), random) == EFI_SUCCESS) {
        runtime_virtual_base =
            default_runtime_virtual_base + (read_le32(random) * random_base_span >> 32);
    }
}

UINTN runtime_map_size_needed(EFI_MEMORY_DESCRIPTOR* map, UINTN map_size, UINTN descriptor_size) {
    UINTN needed = 0;
    for_each_runtime_region(map, map_size, descriptor_size,
                            [&](const EFI_MEMORY_DESCRIPTOR&) { needed += descriptor_size; });
    return flag_novamap ? 0 : needed;
}

void assign_runtime_virtual_addresses(EFI_MEMORY_DESCRIPTOR* map, UINTN map_size,
                                      UINTN descriptor_size, EFI_MEMORY_DESCRIPTOR* runtime_map,
                                      int& count) {
    uint64_t cursor = runtime_virtual_base;
    UINTN filled = 0;
    for_each_runtime_region(map, map_size, descriptor_size, [&](EFI_MEMORY_DESCRIPTOR& region) {
        region.VirtualStart = region.PhysicalStart;
        if (flag_novamap) {
            return;
        }
        if (!flag_flat_runtime_mapping) {
            region.VirtualStart = take_packed_address(region, cursor);
        }
        memcpy(&descriptor_at(runtime_map, filled), &region, descriptor_size);
        filled += descriptor_size;
        ++count;
    });
}

void clear_runtime_virtual_addresses(EFI_MEMORY_DESCRIPTOR* map, UINTN map_size,
                                     UINTN descriptor_size) {
    for_each_runtime_region(map, map_size, descriptor_size,
                            [](EFI_MEMORY_DESCRIPTOR& region) { region.VirtualStart = 0; });
}
