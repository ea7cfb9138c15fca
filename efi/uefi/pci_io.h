#pragma once

#include "efi/uefi/base.h"

inline constexpr EFI_GUID EFI_PCI_IO_PROTOCOL_GUID =
    make_guid("4CF5B200-68B8-4CA5-9EEC-B23E3F50029A");

enum EFI_PCI_IO_PROTOCOL_WIDTH : uint32_t { EfiPciIoWidthUint16 = 1 };

struct EFI_PCI_IO_PROTOCOL {
    using config_access = service<EFI_STATUS(EFI_PCI_IO_PROTOCOL*, EFI_PCI_IO_PROTOCOL_WIDTH,
                                             uint32_t offset, UINTN count, void* buffer)>;

    void *PollMem, *PollIo, *Mem[2], *Io[2];
    struct {
        config_access Read, Write;
    } Pci;
    void *CopyMem, *Map, *Unmap, *AllocateBuffer, *FreeBuffer, *Flush;
    service<EFI_STATUS(EFI_PCI_IO_PROTOCOL*, UINTN* segment, UINTN* bus, UINTN* device,
                       UINTN* function)>
        GetLocation;
};
static_assert(on_arm(offsetof(EFI_PCI_IO_PROTOCOL, Pci) == 24));
static_assert(on_arm(offsetof(EFI_PCI_IO_PROTOCOL, GetLocation) == 56));
