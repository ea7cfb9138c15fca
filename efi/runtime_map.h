// The virtual addresses at which the kernel will call the firmware's runtime services.
#pragma once

#include "efi/uefi/memory.h"

inline constexpr uint64_t default_runtime_virtual_base = 0x20000000;

// The runtime regions are packed upwards from here, unless one of flag_novamap and
// flag_flat_runtime_mapping keeps them at their physical addresses.
extern uint64_t runtime_virtual_base;
extern bool flag_flat_runtime_mapping;

// Sets the base and the flags from what the firmware's property tables say.
void choose_runtime_mapping();

// The bytes that assign_runtime_virtual_addresses would write into `runtime_map`.
UINTN runtime_map_size_needed(EFI_MEMORY_DESCRIPTOR* map, UINTN map_size, UINTN descriptor_size);

// Sets VirtualStart in the map's runtime descriptors. Unless flag_novamap is set, also copies them
// to `runtime_map` and adds their number to `count`. Calls no firmware service.
void assign_runtime_virtual_addresses(EFI_MEMORY_DESCRIPTOR* map, UINTN map_size,
                                      UINTN descriptor_size, EFI_MEMORY_DESCRIPTOR* runtime_map,
                                      int& count);

// A VirtualStart of 0 tells the kernel that the firmware did not take the addresses.
void clear_runtime_virtual_addresses(EFI_MEMORY_DESCRIPTOR* map, UINTN map_size,
                                     UINTN descriptor_size);
