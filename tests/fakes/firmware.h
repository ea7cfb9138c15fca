// The one fake UEFI firmware. It keeps account of pool, pages, files, events and tables, throws as
// soon as the application breaks a rule, and can make any call fail. Memory that the application
// does not own is poisoned for AddressSanitizer. Only one may exist at a time.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "efi/firmware.h"
#include "efi/uefi/graphics_output.h"
#include "efi/uefi/loaded_image.h"
#include "efi/uefi/pci_io.h"
#include "tests/support/data.h"

inline constexpr EFI_STATUS EFI_DEVICE_ERROR = 0x80000007;
inline constexpr uint32_t fake_ram = 0x40000000;
inline constexpr uint32_t fake_ram_size = 128 * MiB;

// Thrown by uefi_reentry.
struct hand_off {
    uint32_t destination, tree, tree_size;
};

EFI_MEMORY_DESCRIPTOR free_region(uint64_t start, uint64_t size);
EFI_MEMORY_DESCRIPTOR runtime_region(uint64_t start, uint64_t pages);

struct fake_file {
    bytes content;
    uint64_t claimed_size = content.size();
    bool is_folder = false;
};

struct fake_variable {
    bytes value;
    uint32_t attributes = 0;
};

struct fake_event_log {
    uint64_t first_entry, last_entry;
};

struct fake_display {
    std::vector<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION> modes;
    bool is_console = false;
    EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE mode = {0, 0, nullptr, 0, 0x90000000, 0};
    EFI_GRAPHICS_OUTPUT_PROTOCOL protocol = {};
};

struct fake_pci_function {
    UINTN bus;
    uint16_t class_word;
    uint16_t command = 0x7;
    bool disconnected = false;
    EFI_PCI_IO_PROTOCOL protocol = {};
};

struct pool_block {
    uint32_t size;
    EFI_MEMORY_TYPE type;
};

class fake_firmware {
public:
    // Also puts the application's globals back to the values that they have in the file.
    fake_firmware();
    fake_firmware(const fake_firmware&) = delete;
    ~fake_firmware();

    // ---- The machine. A protocol is offered when there is something behind it.

    uint32_t cpsr = 0x1D3, sctlr = 0xC5187D, hsctlr = 0x30C50818, id_mmfr0 = 0x10201105;
    std::vector<EFI_MEMORY_DESCRIPTOR> regions = {free_region(fake_ram, fake_ram_size)};
    std::vector<EFI_MEMORY_DESCRIPTOR> regions_added_at_exit;  // makes the first map key stale
    UINTN descriptor_stride = 48;
    std::map<std::u16string, fake_file> files;
    std::map<std::u16string, fake_variable> variables;
    std::optional<bytes> initrd;
    bool has_rng = false;
    bytes random_bytes = noise(32);
    std::map<uint32_t, fake_event_log> event_logs;  // by format
    std::deque<fake_display> displays;
    std::deque<fake_pci_function> pci_functions;
    bool key_is_pressed = false;
    EFI_SYSTEM_TABLE& system_table;
    EFI_LOADED_IMAGE_PROTOCOL image = {};

    void set_load_options(const std::u16string& text);  // without a terminator
    void set_kernel_size(uint32_t size);
    uint32_t place(const bytes& data);  // in memory that stays the firmware's
    uint32_t publish(const EFI_GUID& guid, const bytes& data);

    // ---- Failures

    // The occurrence counts from 1; 0 is every one.
    void fail(const std::string& service, EFI_STATUS status = EFI_DEVICE_ERROR, int occurrence = 0);
    void fail_call(size_t index, EFI_STATUS status);

    // Lets a test look at the machine, or change it, as a service begins.
    std::function<void(const std::string& service)> on_call = [](const std::string&) {};

    // ---- The accounts

    std::vector<std::string> calls;
    std::vector<std::u16string> console_chunks;
    std::vector<std::u16string> opened_names;
    std::map<void*, pool_block> pool;
    std::map<uint64_t, uint64_t> pages;  // the ends of the allocated ranges, by their starts
    size_t open_handles = 0;             // files and events
    uint64_t waited_microseconds = 0;
    bool exited = false;
    bytes map_at_exit;
    std::optional<bytes> virtual_map;

    std::string console() const;  // ASCII only, without carriage returns
    size_t count(const std::string& service) const;
    void* table(const EFI_GUID& guid) const;
    bytes table_bytes(const EFI_GUID& guid) const;  // the whole pool block
    bytes memory_map() const;

    // What the application holds other than published tables; empty when that is nothing.
    std::string leaks() const;

private:
    friend struct fake_services;

    std::map<std::pair<std::string, int>, EFI_STATUS> failing_services_;
    std::map<size_t, EFI_STATUS> failing_calls_;
    std::vector<EFI_CONFIGURATION_TABLE> tables_;
    std::set<void*> own_pool_;
    uint32_t pool_used_ = 0;
    UINTN map_key_ = 1;
    bool exit_tried_ = false;
};
