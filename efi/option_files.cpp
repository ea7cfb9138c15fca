#include "efi/option_files.h"

#include "efi/console.h"
#include "efi/firmware.h"
#include "efi/memory.h"
#include "efi/uefi/file_system.h"
#include "lib/string.h"

namespace {

constexpr uint32_t max_name_length = 255;

// Holds the name until the file is open; GetInfo then overwrites all of it.
struct file_info_buffer {
    EFI_FILE_INFO info;
    CHAR16 name[max_name_length + 1];
};
static_assert(sizeof(file_info_buffer) == 592);

struct option_scan {
    const CHAR16* next;
    const CHAR16* end;
};

struct file_loader {
    uint32_t soft_ceiling;
    uint32_t hard_ceiling;
    EFI_FILE_PROTOCOL* volume;
    uint32_t files_buffer;
    uint32_t files_total;
};

// The place for a firmware whose load options need mending before the scan. None does yet.
void adjust_load_options_hook(const CHAR16** /*options_ptr*/, uint32_t* /*size_ptr*/) {}

// Moves behind the next occurrence of the prefix that has something behind it.
bool skip_to_prefix(option_scan& scan, const CHAR16* prefix, uint32_t prefix_bytes) {
    const auto prefix_length = static_cast<ptrdiff_t>(prefix_bytes / sizeof(CHAR16));
    for (; scan.end - scan.next > prefix_length; ++scan.next) {
        if (memcmp(scan.next, prefix, prefix_bytes) == 0) {
            scan.next += prefix_length;
            return true;
        }
    }
    return false;
}

void take_name(option_scan& scan, CHAR16* name) {
    while (scan.next != scan.end && (*scan.next == '\\' || *scan.next == '/')) {
        ++scan.next;
    }
    uint32_t length = 0;
    while (length < max_name_length && scan.next != scan.end) {
        const CHAR16 unit = *scan.next++;
        if (unit == 0 || unit == ' ' || unit == '\n') {
            break;
        }
        name[length++] = unit == '/' ? u'\\' : unit;
    }
    name[length] = 0;
}

EFI_STATUS open_volume(file_loader& loader, EFI_HANDLE device) {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* fs_proto = nullptr;
    EFI_STATUS status = handle_protocol(device, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, fs_proto);
    if (status != EFI_SUCCESS) {
        log_printf(LEVEL_ERROR "ERROR: Failed to handle fs_proto\n");
        return status;
    }
    status = fs_proto->OpenVolume(fs_proto, &loader.volume);
    if (status != EFI_SUCCESS) {
        log_printf(LEVEL_ERROR "ERROR: Failed to open volume\n");
        loader.volume = nullptr;
    }
    return status;
}

// Adds `size` bytes to files_total, moving to a larger block if they need another page.
EFI_STATUS grow(file_loader& loader, uint64_t size) {
    if (size > UINT32_MAX - loader.files_total) {
        return EFI_OUT_OF_RESOURCES;
    }
    const uint32_t new_total = loader.files_total + size;
    if (pages_for(new_total) > pages_for(loader.files_total)) {
        uint32_t block = 0;
        EFI_STATUS status = EFI_OUT_OF_RESOURCES;
        if (loader.soft_ceiling < loader.hard_ceiling) {
            status = allocate_pages_below(new_total, block, loader.soft_ceiling);
        }
        if (status == EFI_OUT_OF_RESOURCES) {
            status = allocate_pages_below(new_total, block, loader.hard_ceiling);
        }
        if (status != EFI_SUCCESS) {
            return status;
        }
        if (loader.files_total != 0) {
            memcpy(pointer_to(block), pointer_to(loader.files_buffer), loader.files_total);
            free_pages_by_size(loader.files_total, loader.files_buffer);
        }
        loader.files_buffer = block;
    }
    loader.files_total = new_total;
    return EFI_SUCCESS;
}

EFI_STATUS read_fully(EFI_FILE_PROTOCOL* file, uint32_t destination, uint32_t remaining) {
    while (remaining != 0) {
        UINTN count = remaining;
        const EFI_STATUS status = file->Read(file, &count, pointer_to(destination));
        if (status != EFI_SUCCESS) {
            return status;
        }
        if (count == 0) {
            return EFI_END_OF_FILE;
        }
        destination += count;
        remaining -= count;
    }
    return EFI_SUCCESS;
}

EFI_STATUS append_contents(file_loader& loader, EFI_FILE_PROTOCOL* file, file_info_buffer& buffer) {
    const char* unreadable = LEVEL_ERROR "ERROR: Failed to read file\n";
    UINTN buffer_size = sizeof(buffer);
    EFI_STATUS status = file->GetInfo(file, &EFI_FILE_INFO_ID, &buffer_size, &buffer);
    if (status != EFI_SUCCESS) {
        log_printf(LEVEL_ERROR "ERROR: Failed to get file info\n");
        return status;
    }
    // A folder opens like a file, but reading it gives its entries.
    if ((buffer.info.Attribute & EFI_FILE_DIRECTORY) != 0) {
        return report_failure(EFI_INVALID_PARAMETER, unreadable);
    }
    const uint32_t offset = loader.files_total;
    status = grow(loader, buffer.info.FileSize);
    if (status != EFI_SUCCESS) {
        log_printf(LEVEL_ERROR "ERROR: Failed to allocate memory for files\n");
        return status;
    }
    status = read_fully(file, loader.files_buffer + offset, loader.files_total - offset);
    return report_failure(status, unreadable);
}

EFI_STATUS append_next_file(file_loader& loader, option_scan& scan) {
    file_info_buffer buffer;
    take_name(scan, buffer.name);
    EFI_FILE_PROTOCOL* file = nullptr;
    EFI_STATUS status =
        loader.volume->Open(loader.volume, &file, buffer.name, EFI_FILE_MODE_READ, 0);
    if (status != EFI_SUCCESS) {
        log_printf(LEVEL_ERROR "ERROR: Failed to open file: %ls\n", buffer.name);
        return status;
    }
    status = append_contents(loader, file, buffer);
    file->Close(file);
    return status;
}

}  // namespace

EFI_STATUS load_files_from_option(const EFI_LOADED_IMAGE_PROTOCOL& image, const CHAR16* prefix,
                                  uint32_t prefix_bytes, uint32_t soft_ceiling,
                                  uint32_t hard_ceiling, uint32_t* addr_out, uint32_t* size_out) {
    if (addr_out == nullptr || size_out == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    const CHAR16* options = image.LoadOptions;
    uint32_t options_size = options != nullptr ? image.LoadOptionsSize : 0;
    adjust_load_options_hook(&options, &options_size);
    option_scan scan = {options, options + options_size / sizeof(CHAR16)};

    file_loader loader = {soft_ceiling, hard_ceiling, nullptr, 0, 0};
    EFI_STATUS status = EFI_SUCCESS;
    while (status == EFI_SUCCESS && skip_to_prefix(scan, prefix, prefix_bytes)) {
        if (loader.volume == nullptr) {
            status = open_volume(loader, image.DeviceHandle);
        }
        if (status == EFI_SUCCESS) {
            status = append_next_file(loader, scan);
        }
    }
    if (loader.volume != nullptr) {
        loader.volume->Close(loader.volume);
    }
    if (status != EFI_SUCCESS) {
        free_pages_by_size(loader.files_total, loader.files_buffer);
        return status;
    }
    *addr_out = loader.files_buffer;
    *size_out = loader.files_total;
    return EFI_SUCCESS;
}
