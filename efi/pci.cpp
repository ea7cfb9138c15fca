#include "efi/pci.h"

#include "efi/console.h"
#include "efi/firmware.h"
#include "efi/uefi/pci_io.h"

namespace {

constexpr uint32_t config_command = 0x04;
constexpr uint32_t config_class = 0x0A;
constexpr uint16_t command_bus_master = 0x4;
constexpr uint16_t class_vga_display = 0x0300;
constexpr uint16_t class_pci_bridge = 0x0604;

EFI_PCI_IO_PROTOCOL* pci_function(EFI_HANDLE handle) {
    EFI_PCI_IO_PROTOCOL* pci = nullptr;
    return handle_protocol(handle, EFI_PCI_IO_PROTOCOL_GUID, pci) == EFI_SUCCESS ? pci : nullptr;
}

bool read_config(EFI_PCI_IO_PROTOCOL* pci, uint32_t offset, uint16_t& word) {
    return pci->Pci.Read(pci, EfiPciIoWidthUint16, offset, 1, &word) == EFI_SUCCESS;
}

// A driver could hang once its device has lost DMA, so it goes first. Bus 0 is behind no bridge,
// and a display keeps its driver so that the frame buffer stays set up.
void disconnect_drivers(EFI_HANDLE handle) {
    EFI_PCI_IO_PROTOCOL* pci = pci_function(handle);
    UINTN segment, bus, device, function;
    uint16_t class_word = 0;
    if (pci != nullptr &&
        pci->GetLocation(pci, &segment, &bus, &device, &function) == EFI_SUCCESS && bus != 0 &&
        read_config(pci, config_class, class_word) && class_word != class_vga_display) {
        boot_services().DisconnectController(handle, nullptr, nullptr);
    }
}

void stop_bridge(EFI_HANDLE handle) {
    EFI_PCI_IO_PROTOCOL* pci = pci_function(handle);
    uint16_t class_word = 0;
    uint16_t command = 0;
    if (pci == nullptr || !read_config(pci, config_class, class_word) ||
        class_word != class_pci_bridge || !read_config(pci, config_command, command) ||
        (command & command_bus_master) == 0) {
        return;
    }
    command &= ~command_bus_master;
    if (pci->Pci.Write(pci, EfiPciIoWidthUint16, config_command, 1, &command) != EFI_SUCCESS) {
        log_printf(LEVEL_ERROR "ERROR: Failed to disable PCI busmastering\n");
    }
}

void report_no_handles() {
    log_printf(LEVEL_ERROR "ERROR: Failed to locate PCI I/O handles'\n");
}

}  // namespace

void disable_pci_bus_mastering() {
    UINTN size = 0;
    const EFI_STATUS status = locate_handles(EFI_PCI_IO_PROTOCOL_GUID, size, nullptr);
    if (status != EFI_BUFFER_TOO_SMALL) {
        if (status != EFI_SUCCESS && status != EFI_NOT_FOUND) {
            report_no_handles();
        }
        return;
    }
    EFI_HANDLE* pci_handle = nullptr;
    if (allocate_pool(size, pci_handle) != EFI_SUCCESS) {
        log_printf(LEVEL_ERROR "ERROR: Failed to allocate memory for 'pci_handle'\n");
        return;
    }
    if (locate_handles(EFI_PCI_IO_PROTOCOL_GUID, size, pci_handle) == EFI_SUCCESS) {
        const UINTN count = size / sizeof(EFI_HANDLE);
        for (UINTN i = 0; i < count; ++i) {
            disconnect_drivers(pci_handle[i]);
        }
        for (UINTN i = 0; i < count; ++i) {
            stop_bridge(pci_handle[i]);
        }
    } else {
        report_no_handles();
    }
    free_pool(pci_handle);
}
