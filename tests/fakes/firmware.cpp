/*
 * Plays UEFI firmware inside the test process, so that the application's boot code runs natively
 * against tables of static functions. Every service passes through enter, which logs the call,
 * checks that it is allowed at this stage and picks the failure that a test has ordered. The
 * services find their state through `current`, the one living fake_firmware. Memory comes from a
 * fixed mapping that AddressSanitizer sees as poisoned except where it is allocated. A successful
 * boot ends when uefi_reentry throws hand_off to the test.
 */
#include "tests/fakes/firmware.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <algorithm>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "efi/console.h"
#include "efi/initrd.h"
#include "efi/options.h"
#include "efi/runtime_map.h"
#include "efi/secure_boot.h"
#include "efi/system_registers.h"
#include "efi/uefi/file_system.h"
#include "efi/uefi/load_file2.h"
#include "efi/uefi/rng.h"
#include "efi/uefi/tcg2.h"
#include "efi/video_request.h"
#include "lib/bytes.h"

namespace {

constexpr uint32_t pool_size = 8 * MiB;
// The pool lies directly below the fake RAM, so that one mapping covers both.
constexpr uint32_t pool_start = fake_ram - pool_size;
constexpr uint32_t pool_gap = 32;
// Fresh memory is filled with this, so that code which counts on zeroed memory shows itself.
constexpr uint8_t garbage = 0xA5;
// A file read returns at most this much, however much was asked for, so a caller has to loop.
constexpr UINTN largest_read = 3000;

// UEFI services are plain function pointers and most get no context, so they reach the fake
// through this. It is set from constructor to destructor.
fake_firmware* current = nullptr;
EFI_SYSTEM_TABLE the_system_table;

// References to the application's globals, used both to copy their first values and to put them
// back. A global that is missing here carries its value from one test into the next.
auto application_globals() {
    return std::tie(system_table_ptr, exit_attempted, log_level, flag_nokaslr, flag_noinitrd,
                    flag_novamap, flag_disable_early_pci_dma, flag_cleared_by_efi_option,
                    flag_flat_runtime_mapping, runtime_virtual_base, video_request);
}

// The lambda takes its arguments by value, which makes this a copy. A tuple of references would
// follow the globals and restore nothing.
const auto initial_globals =
    std::apply([](auto... values) { return std::tuple(values...); }, application_globals());

void require(bool condition, const std::string& complaint) {
    if (!condition) {
        throw std::logic_error("firmware: " + complaint);
    }
}

bool same(const EFI_GUID* a, const EFI_GUID& b) {
    return memcmp(a, &b, sizeof(b)) == 0;
}

// The mapping is made once per process and outlives each fake. Its addresses are fixed because the
// application keeps addresses in 32 bits, and MAP_FIXED_NOREPLACE makes mmap fail instead of
// replacing something that is already there.
void map_memory_once() {
    static const bool mapped = [] {
        void* memory =
            mmap(pointer_to(pool_start), pool_size + fake_ram_size, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        ASAN_POISON_MEMORY_REGION(pointer_to(pool_start), pool_size + fake_ram_size);
        return memory != MAP_FAILED;
    }();
    require(mapped, "no memory below 4 GiB");
}

// Regions elsewhere have no memory behind them.
bool is_backed(uint64_t start, uint64_t end) {
    // Both ends must lie in the fake RAM, so a range in the pool does not count as backed.
    return start >= fake_ram && end <= fake_ram + fake_ram_size;
}

void poison_pages(uint64_t start, uint64_t end) {
    if (is_backed(start, end)) {
        ASAN_POISON_MEMORY_REGION(pointer_to(start), end - start);
    }
}

uint64_t end_of(const EFI_MEMORY_DESCRIPTOR& region) {
    return region.PhysicalStart + region.NumberOfPages * EFI_PAGE_SIZE;
}

// Finds the device whose embedded protocol sits at this very address. The result of the search is
// dereferenced as it is, so the pointer must be one that offers() handed out for this deque.
template <typename Device, typename Protocol>
Device& owner_of(std::deque<Device>& devices, Protocol* protocol) {
    return *std::ranges::find(devices, protocol, [](Device& device) { return &device.protocol; });
}

// The protocol must stay the first member: close, read and get_info cast the protocol pointer that
// the application holds back to the whole structure.
struct open_file {
    EFI_FILE_PROTOCOL protocol;
    const fake_file* file;  // null for the volume
    size_t position;
};

}  // namespace

// Ends a service with the failure that is due, if one is.
#define ENTER(name)                                               \
    if (const EFI_STATUS due = enter(name); due != EFI_SUCCESS) { \
        return due;                                               \
    }

struct fake_services {
    // The call is logged and on_call runs before the failures are looked up, so a hook can still
    // order a failure for the very call that it sees. The count includes the current call:
    // occurrence 2 strikes when the service is entered for the second time, and 0 strikes every
    // time. A failure set by service wins over one set by call index.
    static EFI_STATUS enter(const std::string& name) {
        static const std::set<std::string> allowed_after_a_failed_exit = {
            "GetMemoryMap", "ExitBootServices", "AllocatePool",
            "FreePool",     "AllocatePages",    "FreePages"};
        fake_firmware& f = *current;
        // Before the exit everything but SetVirtualAddressMap may be called, and after it only
        // that.
        require(f.exited == (name == "SetVirtualAddressMap"),
                name + " on the wrong side of the exit");
        // UEFI allows only memory services and another ExitBootServices once an exit has been
        // tried. The attempt is noted after this check and even when the call is then made to
        // fail.
        require(f.exited || !f.exit_tried_ || allowed_after_a_failed_exit.contains(name),
                name + " after a failed ExitBootServices");
        f.exit_tried_ |= name == "ExitBootServices";
        f.calls.push_back(name);
        f.on_call(name);
        for (const auto& [call, status] : f.failing_services_) {
            if (call.first == name &&
                (call.second == 0 || std::cmp_equal(call.second, f.count(name)))) {
                return status;
            }
        }
        return f.failing_calls_.contains(f.calls.size() - 1) ? f.failing_calls_[f.calls.size() - 1]
                                                             : EFI_SUCCESS;
    }

    // ---- Memory. A release that is made to fail still counts as done.

    // No address is used twice, so a late use always meets poison.
    static void* take_pool(UINTN size, EFI_MEMORY_TYPE type) {
        fake_firmware& f = *current;
        // The sum is made in 64 bits, so a size close to 4 GiB is refused instead of wrapping to a
        // small one.
        if (uint64_t{size} + pool_gap > pool_size - f.pool_used_) {
            return nullptr;
        }
        void* block = pointer_to(pool_start + f.pool_used_);
        // Keeps blocks aligned to 8 bytes with at least 25 poisoned bytes between them. A block of
        // 5 bytes advances the pool by 37 rounded down to 32, which leaves 27; one of 15 advances
        // it by 40, which leaves 25.
        f.pool_used_ += round_down(size + pool_gap, 8);
        ASAN_UNPOISON_MEMORY_REGION(block, size);
        memset(block, garbage, size);
        f.pool[block] = {size, type};
        // Each change of pool or pages makes earlier map keys stale. An application that allocates
        // between GetMemoryMap and ExitBootServices is therefore turned down, as on real firmware.
        ++f.map_key_;
        return block;
    }

    static EFI_STATUS allocate_pool(EFI_MEMORY_TYPE type, UINTN size, void** buffer) {
        ENTER("AllocatePool");
        *buffer = take_pool(size, type);
        return *buffer != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
    }

    // The block is released first and enter comes last, so an ordered failure changes only the
    // returned status. The same order is used in free_pages, close_event and close.
    static EFI_STATUS free_pool(void* buffer) {
        fake_firmware& f = *current;
        require(f.pool.contains(buffer), "FreePool of something that is not allocated");
        require(std::ranges::count(f.tables_, buffer, &EFI_CONFIGURATION_TABLE::VendorTable) == 0,
                "FreePool of a published table");
        // AddressSanitizer tracks memory in units of 8 bytes, so the whole last unit is poisoned.
        // The extra bytes belong to the gap behind the block.
        ASAN_POISON_MEMORY_REGION(buffer, round_up(f.pool[buffer].size, 8));
        f.pool.erase(buffer);
        ++f.map_key_;
        return enter("FreePool");
    }

    // The regions, with the allocated pages cut out of them.
    static std::vector<EFI_MEMORY_DESCRIPTOR> descriptors() {
        std::vector<EFI_MEMORY_DESCRIPTOR> map;
        for (const EFI_MEMORY_DESCRIPTOR& region : current->regions) {
            // The first address of the region that no descriptor covers yet; add moves it forward.
            // With pages 0x12000-0x13000 taken from a free region 0x10000-0x18000, the result is
            // free 0x10000-0x12000, loader data 0x12000-0x13000 and free 0x13000-0x18000.
            uint64_t next = region.PhysicalStart;
            const auto add = [&](EFI_MEMORY_TYPE type, uint64_t end) {
                // Pages at the very start or end of a region, or next to each other, would
                // otherwise produce empty descriptors.
                if (end > next) {
                    map.push_back({type, next, 0, (end - next) / EFI_PAGE_SIZE, region.Attribute});
                    next = end;
                }
            };
            // This needs the ranges in address order, which the map's keys give. Pool blocks are
            // not shown in the memory map; they only change its key.
            for (const auto& [start, end] : current->pages) {
                if (start >= next && end <= end_of(region)) {
                    add(region.Type, start);
                    add(EfiLoaderData, end);
                }
            }
            add(region.Type, end_of(region));
        }
        return map;
    }

    // Searches the map with earlier allocations already cut out, so two allocations cannot
    // overlap. The highest fitting place wins.
    static EFI_STATUS allocate_pages(EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type, UINTN count,
                                     EFI_PHYSICAL_ADDRESS* address) {
        ENTER("AllocatePages");
        require(type == EfiLoaderData && count != 0, "AllocatePages of a strange kind");
        const uint64_t size = uint64_t{count} * EFI_PAGE_SIZE;
        std::optional<uint64_t> found;
        for (const EFI_MEMORY_DESCRIPTOR& region : descriptors()) {
            // For AllocateAddress, *address is the wanted start. Otherwise it is the highest
            // address that may be used, itself included, hence the + 1: a limit of 0x3FFFFFFF lets
            // the block end at 0x40000000.
            const uint64_t end =
                how == AllocateAddress
                    ? *address + size
                    : std::min(end_of(region), round_down(*address + 1, EFI_PAGE_SIZE));
            // Comparing end with start + size, and not end - size with start, avoids an underflow
            // when the limit lies below the size.
            if (region.Type == EfiConventionalMemory && end <= end_of(region) &&
                end >= region.PhysicalStart + size) {
                found = std::max(found.value_or(0), end - size);
            }
        }
        if (!found) {
            return EFI_NOT_FOUND;
        }
        *address = *found;
        current->pages[*found] = *found + size;
        ++current->map_key_;
        // Regions without memory behind them can be allocated but not touched. In backed ones only
        // the first 64 KiB are filled; beyond that the pages keep whatever they held.
        if (is_backed(*found, *found + size)) {
            ASAN_UNPOISON_MEMORY_REGION(pointer_to(*found), size);
            memset(pointer_to(*found), garbage, std::min<uint64_t>(size, 64 * KiB));
        }
        return EFI_SUCCESS;
    }

    // Any part of an allocation may be freed, and up to two pieces stay allocated. Freeing
    // 0x2000-0x3000 out of 0x1000-0x5000 leaves 0x1000-0x2000 and 0x3000-0x5000.
    static EFI_STATUS free_pages(EFI_PHYSICAL_ADDRESS start, UINTN count) {
        auto& pages = current->pages;
        const uint64_t end = start + uint64_t{count} * EFI_PAGE_SIZE;
        // The range before this one is the last that starts at or below `start`. As ranges do not
        // overlap, it is the only one that can hold the pages.
        const auto above = pages.upper_bound(start);
        require(count != 0 && above != pages.begin() && end <= std::prev(above)->second,
                "FreePages of something that is not allocated");
        // Cuts the range off at `start`. If the freed pages began the range, it is now empty and
        // has to go before the rest is added, or it would show up in leaks().
        const uint64_t old_end = std::exchange(std::prev(above)->second, start);
        std::erase_if(pages, [](const auto& range) { return range.first == range.second; });
        if (end != old_end) {
            pages[end] = old_end;
        }
        poison_pages(start, end);
        ++current->map_key_;
        return enter("FreePages");
    }

    // The needed size and the descriptor size are given even when the buffer is too small, so the
    // caller can allocate and ask again. The key and version come only with a map.
    static EFI_STATUS get_memory_map(UINTN* size, EFI_MEMORY_DESCRIPTOR* buffer, UINTN* key,
                                     UINTN* descriptor_size, uint32_t* version) {
        ENTER("GetMemoryMap");
        const bytes map = current->memory_map();
        *descriptor_size = current->descriptor_stride;
        // exchange stores the needed size and yields the caller's room for the comparison. The
        // other services with a size argument of this kind do the same.
        if (std::exchange(*size, map.size()) < map.size()) {
            return EFI_BUFFER_TOO_SMALL;
        }
        std::ranges::copy(map, reinterpret_cast<uint8_t*>(buffer));
        *key = current->map_key_;
        *version = 1;
        return EFI_SUCCESS;
    }

    static EFI_STATUS exit_boot_services(EFI_HANDLE image, UINTN key) {
        ENTER("ExitBootServices");
        fake_firmware& f = *current;
        require(image == &f.image, "ExitBootServices with another handle");
        // Regions added here change the key, so this attempt fails as if the map had changed under
        // the caller. The list is now empty, and a second attempt with a fresh key succeeds. An
        // ordered failure returns earlier and leaves the list for the next attempt.
        for (const EFI_MEMORY_DESCRIPTOR& region : std::exchange(f.regions_added_at_exit, {})) {
            f.regions.push_back(region);
            ++f.map_key_;
        }
        f.exited = key == f.map_key_;
        // Recorded for a refused exit too, so after several attempts it holds the map of the last
        // one.
        f.map_at_exit = f.memory_map();
        return f.exited ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
    }

    static EFI_STATUS set_virtual_address_map(UINTN size, UINTN descriptor_size, uint32_t version,
                                              EFI_MEMORY_DESCRIPTOR* map) {
        ENTER("SetVirtualAddressMap");
        // The map must come back in the format that get_memory_map reported.
        require(descriptor_size == current->descriptor_stride && version == 1,
                "another map format");
        current->virtual_map = bytes_at(map, size);
        return EFI_SUCCESS;
    }

    // ---- Tables and variables

    static void set_table(const EFI_GUID& guid, void* table) {
        auto& tables = current->tables_;
        std::erase_if(tables, [&](const auto& entry) { return same(&entry.VendorGuid, guid); });
        if (table != nullptr) {
            tables.push_back({guid, table});
        }
        // The vector may have moved its storage, so the system table's count and pointer are
        // renewed after each change.
        the_system_table.NumberOfTableEntries = tables.size();
        the_system_table.ConfigurationTable = tables.data();
    }

    static EFI_STATUS install_configuration_table(const EFI_GUID* guid, void* table) {
        ENTER("InstallConfigurationTable");
        require(table == nullptr || current->pool.contains(table), "a table that is not allocated");
        set_table(*guid, table);
        return EFI_SUCCESS;
    }

    static EFI_STATUS get_variable(const CHAR16* name, const EFI_GUID* vendor, uint32_t* attributes,
                                   UINTN* size, void* data) {
        ENTER("GetVariable");
        const auto variable = current->variables.find(name);
        // A variable is stored by name alone, so its vendor is derived from the name: a first
        // letter M means the MOK vendor, anything else the global one. The right name with the
        // wrong vendor is not found.
        if (variable == current->variables.end() ||
            !same(vendor, name[0] == 'M' ? MOK_VARIABLE_VENDOR_GUID : EFI_GLOBAL_VARIABLE)) {
            return EFI_NOT_FOUND;
        }
        const bytes& value = variable->second.value;
        if (std::exchange(*size, value.size()) < value.size()) {
            return EFI_BUFFER_TOO_SMALL;
        }
        std::ranges::copy(value, static_cast<uint8_t*>(data));
        if (attributes != nullptr) {
            *attributes = variable->second.attributes;
        }
        return EFI_SUCCESS;
    }

    // ---- Console and time. An event is the timer's setting.

    static EFI_STATUS output_string(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* /*self*/, const CHAR16* text) {
        ENTER("OutputString");
        current->console_chunks.emplace_back(text);
        return EFI_SUCCESS;
    }

    static EFI_STATUS read_key_stroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* /*self*/,
                                      EFI_INPUT_KEY* key) {
        *key = {0, u' '};
        return enter("ReadKeyStroke");
    }

    static EFI_STATUS create_event(uint32_t type, UINTN /*priority*/,
                                   void (*notify)(EFI_EVENT, void*), void* /*context*/,
                                   EFI_EVENT* event) {
        ENTER("CreateEvent");
        require(type == EVT_TIMER && notify == nullptr, "an event that is not a plain timer");
        *event = new uint64_t(0);
        // Events and files share this count, and leaks() reports it when it is not 0.
        ++current->open_handles;
        return EFI_SUCCESS;
    }

    static EFI_STATUS set_timer(EFI_EVENT event, EFI_TIMER_DELAY kind, uint64_t time) {
        constexpr uint32_t relative = 2;
        require(kind == relative, "a timer that does not fire once");
        *static_cast<uint64_t*>(event) = time;
        return enter("SetTimer");
    }

    static EFI_STATUS wait_for_event(UINTN count, EFI_EVENT* events, UINTN* index) {
        ENTER("WaitForEvent");
        // The index written below depends on this order: the key is event 0 and the timer event 1.
        require(count == 2 && events[0] == input.WaitForKey, "a wait for other events");
        *index = current->key_is_pressed ? 0 : 1;
        // No real time passes. Timer units are 100 ns, so the division by 10 gives microseconds: a
        // timer of 50000000 adds 5 seconds. A pressed key gives index 0 and adds nothing.
        current->waited_microseconds += *index * *static_cast<uint64_t*>(events[1]) / 10;
        return EFI_SUCCESS;
    }

    static EFI_STATUS close_event(EFI_EVENT event) {
        delete static_cast<uint64_t*>(event);
        --current->open_handles;
        return enter("CloseEvent");
    }

    static EFI_STATUS stall(UINTN microseconds) {
        current->waited_microseconds += microseconds;
        return enter("Stall");
    }

    // ---- Files

    static EFI_FILE_PROTOCOL* new_file(const fake_file* file) {
        // Functions that are not set here stay null, so the application can only open, close, read
        // and ask for information.
        auto* opened = new open_file{{}, file, 0};
        opened->protocol.Open = open;
        opened->protocol.Close = close;
        opened->protocol.Read = read;
        opened->protocol.GetInfo = get_info;
        ++current->open_handles;
        return &opened->protocol;
    }

    static EFI_STATUS open_volume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* /*self*/,
                                  EFI_FILE_PROTOCOL** root) {
        ENTER("OpenVolume");
        *root = new_file(nullptr);
        return EFI_SUCCESS;
    }

    static EFI_STATUS open(EFI_FILE_PROTOCOL* /*volume*/, EFI_FILE_PROTOCOL** file,
                           const CHAR16* name, uint64_t mode, uint64_t /*attributes*/) {
        ENTER("Open");
        require(mode == EFI_FILE_MODE_READ, "a file opened for more than reading");
        // Noted before the lookup, so names that do not exist are recorded as well.
        current->opened_names.emplace_back(name);
        if (!current->files.contains(name)) {
            return EFI_NOT_FOUND;
        }
        *file = new_file(&current->files[name]);
        return EFI_SUCCESS;
    }

    static EFI_STATUS close(EFI_FILE_PROTOCOL* self) {
        delete reinterpret_cast<open_file*>(self);
        --current->open_handles;
        return enter("Close");
    }

    static EFI_STATUS read(EFI_FILE_PROTOCOL* self, UINTN* size, void* buffer) {
        ENTER("Read");
        open_file& opened = *reinterpret_cast<open_file*>(self);
        // With 7000 bytes of content, large reads return 3000, 3000, 1000 and then 0, which is the
        // end of the file. The position never passes the content's size, so the subtraction below
        // cannot wrap.
        const bytes& content = opened.file->content;
        *size = std::min<size_t>({*size, largest_read, content.size() - opened.position});
        std::copy_n(content.data() + opened.position, *size, static_cast<uint8_t*>(buffer));
        opened.position += *size;
        return EFI_SUCCESS;
    }

    static EFI_STATUS get_info(EFI_FILE_PROTOCOL* self, const EFI_GUID* type, UINTN* size,
                               void* buffer) {
        ENTER("GetInfo");
        require(same(type, EFI_FILE_INFO_ID), "other information about a file");
        // Fields that are not set below hold garbage and not a convincing zero.
        memset(buffer, garbage, *size);
        // A folder reports 0x37 and a plain file 0x27, so the application has to test the
        // directory bit by itself and cannot compare the whole value.
        constexpr uint64_t directory = 0x10, every_other_attribute = 0x27;
        const fake_file& file = *reinterpret_cast<open_file*>(self)->file;
        auto& info = *static_cast<EFI_FILE_INFO*>(buffer);
        // The claimed size is separate from the content, so a test can make a file that is shorter
        // or longer than it says.
        info.FileSize = file.claimed_size;
        info.Attribute = every_other_attribute | (file.is_folder ? directory : 0);
        return EFI_SUCCESS;
    }

    static EFI_STATUS load_file(EFI_LOAD_FILE2_PROTOCOL* /*self*/,
                                const EFI_DEVICE_PATH_PROTOCOL* path, BOOLEAN boot_policy,
                                UINTN* size, void* buffer) {
        const bytes& content = *current->initrd;
        const UINTN room = std::exchange(*size, 0x10000000);  // a failure leaves nonsense here
        ENTER("LoadFile");
        // Only the end node may be left of the path, which is what locate_device_path leaves
        // behind the vendor node.
        require(path->Type == END_DEVICE_PATH_TYPE && boot_policy == 0, "LoadFile of another kind");
        *size = content.size();
        if (room < content.size()) {
            return EFI_BUFFER_TOO_SMALL;
        }
        // A buffer outside the fake RAM has no memory to write to, so the load succeeds without
        // copying.
        if (is_backed(address_of(buffer), address_of(buffer) + uint64_t{room})) {
            std::ranges::copy(content, static_cast<uint8_t*>(buffer));
        }
        return EFI_SUCCESS;
    }

    // ---- Devices

    static EFI_STATUS get_rng(EFI_RNG_PROTOCOL* /*self*/, const EFI_GUID* algorithm, UINTN size,
                              uint8_t* buffer) {
        // The raw algorithm is logged under its own name, so a test can make it fail while the
        // default one still works.
        ENTER(algorithm != nullptr && same(algorithm, EFI_RNG_ALGORITHM_RAW) ? "GetRNG raw"
                                                                             : "GetRNG");
        // Each call starts again at the first byte, so equal sizes give equal results.
        std::ranges::copy(slice(current->random_bytes, 0, size), buffer);
        return EFI_SUCCESS;
    }

    static EFI_STATUS get_event_log(EFI_TCG2_PROTOCOL* /*self*/, uint32_t format,
                                    EFI_PHYSICAL_ADDRESS* first, EFI_PHYSICAL_ADDRESS* last,
                                    BOOLEAN* /*truncated*/) {
        ENTER("GetEventLog");
        if (!current->event_logs.contains(format)) {
            return EFI_INVALID_PARAMETER;
        }
        *first = current->event_logs[format].first_entry;
        *last = current->event_logs[format].last_entry;
        return EFI_SUCCESS;
    }

    // The information is a pool block that the caller must free; until then leaks() lists it. A
    // mode number out of range makes at() throw.
    static EFI_STATUS query_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* self, uint32_t number, UINTN* size,
                                 EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** information) {
        ENTER("QueryMode");
        *size = sizeof(**information);
        *information =
            static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION*>(take_pool(*size, EfiLoaderData));
        **information = owner_of(current->displays, self).modes.at(number);
        return EFI_SUCCESS;
    }

    static EFI_STATUS set_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* self, uint32_t number) {
        ENTER("SetMode");
        self->Mode->Info = &owner_of(current->displays, self).modes.at(number);
        self->Mode->Mode = number;
        return EFI_SUCCESS;
    }

    static EFI_STATUS read_config(EFI_PCI_IO_PROTOCOL* self, EFI_PCI_IO_PROTOCOL_WIDTH /*width*/,
                                  uint32_t offset, UINTN /*count*/, void* word) {
        ENTER("Pci.Read");
        const fake_pci_function& function = owner_of(current->pci_functions, self);
        // These are the command register and the word with the class and subclass. Reading
        // anything else is an error of the application.
        require(offset == 0x04 || offset == 0x0A, "another configuration register read");
        *static_cast<uint16_t*>(word) = offset == 0x04 ? function.command : function.class_word;
        return EFI_SUCCESS;
    }

    static EFI_STATUS write_config(EFI_PCI_IO_PROTOCOL* self, EFI_PCI_IO_PROTOCOL_WIDTH /*width*/,
                                   uint32_t offset, UINTN /*count*/, void* word) {
        ENTER("Pci.Write");
        require(offset == 0x04, "another configuration register written");
        owner_of(current->pci_functions, self).command = *static_cast<uint16_t*>(word);
        return EFI_SUCCESS;
    }

    static EFI_STATUS get_location(EFI_PCI_IO_PROTOCOL* self, UINTN* segment, UINTN* bus,
                                   UINTN* device, UINTN* function) {
        ENTER("GetLocation");
        *segment = *device = *function = 1;
        *bus = owner_of(current->pci_functions, self).bus;
        return EFI_SUCCESS;
    }

    static EFI_STATUS disconnect_controller(EFI_HANDLE handle, EFI_HANDLE /*driver*/,
                                            EFI_HANDLE /*child*/) {
        ENTER("DisconnectController");
        // The cast holds because offers() uses the address of the fake_pci_function itself as its
        // handle.
        static_cast<fake_pci_function*>(handle)->disconnected = true;
        return EFI_SUCCESS;
    }

    // ---- Handles and protocols

    struct offer {
        EFI_HANDLE handle;
        void* instance;
    };

    // The single place that decides which protocols exist; all lookups go through it. The list is
    // built anew each time, so what a test changes between two calls takes effect. Its order
    // matters, because locate_protocol and locate_device_path take the first entry.
    static std::vector<offer> offers(const EFI_GUID* protocol) {
        fake_firmware& f = *current;
        std::vector<offer> found;
        const auto add = [&](bool present, const EFI_GUID& guid, EFI_HANDLE handle,
                             void* instance) {
            if (present && same(protocol, guid)) {
                found.push_back({handle, instance});
            }
        };
        add(true, EFI_LOADED_IMAGE_PROTOCOL_GUID, &f.image, &f.image);
        add(!f.files.empty(), EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &f.files, &file_system);
        add(f.initrd.has_value(), EFI_LOAD_FILE2_PROTOCOL_GUID, &f.initrd, &initrd_provider);
        add(f.has_rng, EFI_RNG_PROTOCOL_GUID, &rng, &rng);
        add(!f.event_logs.empty(), EFI_TCG2_PROTOCOL_GUID, &tcg2, &tcg2);
        for (fake_display& display : f.displays) {
            display.mode.MaxMode = display.modes.size();
            // Set anew on each lookup, because a test may have changed the modes since. The
            // current mode number must be a valid index.
            display.mode.Info = &display.modes.at(display.mode.Mode);
            display.protocol = {query_mode, set_mode, nullptr, &display.mode};
            add(true, EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, &display, &display.protocol);
            // This protocol only marks a handle as part of the console, so its instance is null
            // and HandleProtocol succeeds with a null pointer.
            add(display.is_console, CONSOLE_OUT_DEVICE_GUID, &display, nullptr);
        }
        for (fake_pci_function& function : f.pci_functions) {
            function.protocol.Pci = {read_config, write_config};
            function.protocol.GetLocation = get_location;
            add(true, EFI_PCI_IO_PROTOCOL_GUID, &function, &function.protocol);
        }
        return found;
    }

    static EFI_STATUS handle_protocol(EFI_HANDLE handle, const EFI_GUID* protocol,
                                      void** instance) {
        ENTER("HandleProtocol");
        for (const offer& candidate : offers(protocol)) {
            if (candidate.handle == handle) {
                *instance = candidate.instance;
                return EFI_SUCCESS;
            }
        }
        return EFI_UNSUPPORTED;
    }

    static EFI_STATUS locate_protocol(const EFI_GUID* protocol, void* /*registration*/,
                                      void** instance) {
        ENTER("LocateProtocol");
        const std::vector<offer> found = offers(protocol);
        *instance = found.empty() ? nullptr : found[0].instance;
        return found.empty() ? EFI_NOT_FOUND : EFI_SUCCESS;
    }

    static EFI_STATUS locate_handle(EFI_LOCATE_SEARCH_TYPE /*how*/, const EFI_GUID* protocol,
                                    void* /*key*/, UINTN* size, EFI_HANDLE* buffer) {
        ENTER("LocateHandle");
        const std::vector<offer> found = offers(protocol);
        if (found.empty()) {
            return EFI_NOT_FOUND;
        }
        const UINTN needed = found.size() * sizeof(EFI_HANDLE);
        if (std::exchange(*size, needed) < needed) {
            return EFI_BUFFER_TOO_SMALL;
        }
        std::ranges::transform(found, buffer, &offer::handle);
        return EFI_SUCCESS;
    }

    static EFI_STATUS locate_device_path(const EFI_GUID* protocol,
                                         const EFI_DEVICE_PATH_PROTOCOL** path,
                                         EFI_HANDLE* handle) {
        ENTER("LocateDevicePath");
        const std::vector<offer> found = offers(protocol);
        // The first node is read as a vendor node. Only when its GUID matches is the path moved
        // past it, to the node that directly follows.
        const auto* vendor = reinterpret_cast<const VENDOR_DEVICE_PATH*>(*path);
        if (found.empty() || !same(&vendor->Guid, KOVRA_EFI_INITRD_MEDIA_GUID)) {
            return EFI_NOT_FOUND;
        }
        *path = &vendor[1].Header;
        *handle = found[0].handle;
        return EFI_SUCCESS;
    }

    // Functions that are not assigned stay null, so a call to one crashes the test. Clearing the
    // system table also drops the configuration tables of an earlier fake.
    static void connect(EFI_SYSTEM_TABLE& table) {
        boot.AllocatePages = allocate_pages;
        boot.FreePages = free_pages;
        boot.GetMemoryMap = get_memory_map;
        boot.AllocatePool = allocate_pool;
        boot.FreePool = free_pool;
        boot.CreateEvent = create_event;
        boot.SetTimer = set_timer;
        boot.WaitForEvent = wait_for_event;
        boot.CloseEvent = close_event;
        boot.HandleProtocol = handle_protocol;
        boot.LocateHandle = locate_handle;
        boot.LocateDevicePath = locate_device_path;
        boot.InstallConfigurationTable = install_configuration_table;
        boot.ExitBootServices = exit_boot_services;
        boot.Stall = stall;
        boot.DisconnectController = disconnect_controller;
        boot.LocateProtocol = locate_protocol;
        runtime.SetVirtualAddressMap = set_virtual_address_map;
        runtime.GetVariable = get_variable;
        table = {};
        table.Hdr.Signature = value_at<uint64_t>(text_bytes("IBI SYST"), 0);
        table.ConIn = &input;
        table.ConOut = &output;
        table.BootServices = &boot;
        table.RuntimeServices = &runtime;
    }

    static inline EFI_BOOT_SERVICES boot = {};
    static inline EFI_RUNTIME_SERVICES runtime = {};
    // The event for a key only has to be a distinct address, since wait_for_event compares it and
    // does not look inside.
    static inline EFI_SIMPLE_TEXT_INPUT_PROTOCOL input = {nullptr, read_key_stroke,
                                                          &the_system_table};
    static inline EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL output = {nullptr, output_string};
    static inline EFI_SIMPLE_FILE_SYSTEM_PROTOCOL file_system = {0, open_volume};
    static inline EFI_LOAD_FILE2_PROTOCOL initrd_provider = {load_file};
    static inline EFI_RNG_PROTOCOL rng = {nullptr, get_rng};
    static inline EFI_TCG2_PROTOCOL tcg2 = {nullptr, get_event_log};
};

// ---- The processor and the entry code, as far as the application meets them

uint32_t read_cpsr() {
    return current->cpsr +
           (current->exited ? 0x40000000 : 0);  // the flags tell the two reads apart
}

uint32_t read_sctlr() {
    return current->sctlr;
}

uint32_t read_hsctlr() {
    // 0x1A is HYP mode. A real processor has no access to HSCTLR from supervisor mode, so the
    // application must look at the mode first.
    require((current->cpsr & 0x1F) == 0x1A, "HSCTLR read outside HYP mode");
    return current->hsctlr;
}

uint32_t read_id_mmfr0() {
    return current->id_mmfr0;
}

extern "C" {
uint8_t size_word[4];

// The real entry code does not come back from here, so the exception stands in for the jump: it
// unwinds the application and carries the arguments to the test.
void uefi_reentry(uint32_t destination, uint32_t tree, uint32_t tree_size) {
    require(current->exited, "a hand-off while boot services are running");
    throw hand_off{destination, tree, tree_size};
}
}

// ---- What the tests see

EFI_MEMORY_DESCRIPTOR free_region(uint64_t start, uint64_t size) {
    // Attribute 0x8 is write-back cacheable memory. The size is in bytes and a partial page is
    // dropped, whereas runtime_region takes pages.
    return {EfiConventionalMemory, start, 0, size / EFI_PAGE_SIZE, 0x8};
}

EFI_MEMORY_DESCRIPTOR runtime_region(uint64_t start, uint64_t pages) {
    return {EfiRuntimeServicesData, start, 0, pages, EFI_MEMORY_RUNTIME | 0x8};
}

fake_firmware::fake_firmware() : system_table(the_system_table) {
    require(std::exchange(current, this) == nullptr, "there is another fake");
    map_memory_once();
    fake_services::connect(system_table);
    // This assigns through the references. It must come before system_table_ptr is set, which is
    // one of the restored globals.
    application_globals() = initial_globals;
    system_table_ptr = &system_table;
    // The same address is the handle that offers() gives the file system, so the application finds
    // its files on the device it was loaded from.
    image.DeviceHandle = &files;
    set_kernel_size(10 * MiB);
}

fake_firmware::~fake_firmware() {
    // Poisons all that was handed out, so that a pointer kept from a finished test is caught when
    // it is used.
    ASAN_POISON_MEMORY_REGION(pointer_to(pool_start), pool_used_);
    for (const auto& [start, end] : pages) {
        poison_pages(start, end);
    }
    current = nullptr;
}

void fake_firmware::set_load_options(const std::u16string& text) {
    // The size is in bytes and leaves out the terminator: "quiet" gives 10. No terminator is
    // stored either, so reading past the size meets poison.
    image.LoadOptionsSize = text.size() * sizeof(CHAR16);
    image.LoadOptions = pointer_to<CHAR16>(place(bytes_at(text.data(), image.LoadOptionsSize)));
}

void fake_firmware::set_kernel_size(uint32_t size) {
    // The lowest byte comes first: 10 MiB, 0x00A00000, is stored as 00 00 A0 00.
    std::ranges::copy(little_endian(size, 4), size_word);
}

// Takes pool memory without passing enter, so it is neither logged nor made to fail. The block is
// remembered as the fake's own, which keeps it out of leaks().
uint32_t fake_firmware::place(const bytes& data) {
    void* block = fake_services::take_pool(data.size(), EfiACPIReclaimMemory);
    std::ranges::copy(data, static_cast<uint8_t*>(block));
    own_pool_.insert(block);
    return address_of(block);
}

uint32_t fake_firmware::publish(const EFI_GUID& guid, const bytes& data) {
    const uint32_t address = place(data);
    fake_services::set_table(guid, pointer_to(address));
    return address;
}

void fake_firmware::fail(const std::string& service, EFI_STATUS status, int occurrence) {
    failing_services_[{service, occurrence}] = status;
}

void fake_firmware::fail_call(size_t index, EFI_STATUS status) {
    // The index counts all services together from 0, in the order of `calls`.
    failing_calls_[index] = status;
}

std::string fake_firmware::console() const {
    std::string text;
    for (const std::u16string& chunk : console_chunks) {
        // Each UTF-16 unit is narrowed to a char, so only ASCII text comes through unchanged;
        // "\r\n" becomes "\n".
        std::ranges::remove_copy(chunk, std::back_inserter(text), u'\r');
    }
    return text;
}

size_t fake_firmware::count(const std::string& service) const {
    return std::ranges::count(calls, service);
}

void* fake_firmware::table(const EFI_GUID& guid) const {
    for (const EFI_CONFIGURATION_TABLE& entry : tables_) {
        if (same(&entry.VendorGuid, guid)) {
            return entry.VendorTable;
        }
    }
    return nullptr;
}

bytes fake_firmware::table_bytes(const EFI_GUID& guid) const {
    // The size comes from the pool, so the table must start a pool block; at() throws for any
    // other address.
    return table(guid) == nullptr ? bytes{} : bytes_at(table(guid), pool.at(table(guid)).size);
}

bytes fake_firmware::memory_map() const {
    bytes map;
    for (const EFI_MEMORY_DESCRIPTOR& region : fake_services::descriptors()) {
        // Type is a 32-bit field with 4 bytes of padding behind it, so it is written as 8 bytes
        // and the other fields are copied together. With a stride of 48, that is 8 + 32 bytes and
        // 8 of garbage, which catches code that steps by its own structure size. The stride must
        // not be below the structure's size.
        const size_t fields = sizeof(region) - sizeof(uint64_t);
        map = map + little_endian(region.Type, 8) + bytes_at(&region.PhysicalStart, fields) +
              bytes(descriptor_stride - sizeof(region), garbage);
    }
    return map;
}

// An empty result means that nothing was left behind. Blocks that the fake placed itself and
// published tables are meant to stay; allocated pages are always listed.
std::string fake_firmware::leaks() const {
    std::string found = open_handles != 0 ? "open handles; " : "";
    for (const auto& [block, facts] : pool) {
        if (!own_pool_.contains(block) &&
            std::ranges::count(tables_, block, &EFI_CONFIGURATION_TABLE::VendorTable) == 0) {
            found += "pool of " + std::to_string(facts.size) + "; ";
        }
    }
    for (const auto& [start, end] : pages) {
        found += "pages " + hex(start) + "-" + hex(end) + "; ";
    }
    return found;
}
