#include "efi/entry.h"

#include "boot/uefi_reentry.h"
#include "efi/command_line.h"
#include "efi/console.h"
#include "efi/cpu_state.h"
#include "efi/exit_boot_services.h"
#include "efi/firmware.h"
#include "efi/graphics.h"
#include "efi/initrd.h"
#include "efi/kernel_placement.h"
#include "efi/memreserve.h"
#include "efi/option_files.h"
#include "efi/options.h"
#include "efi/random_seed.h"
#include "efi/runtime_map.h"
#include "efi/secure_boot.h"
#include "efi/tpm_event_log.h"
#include "lib/bytes.h"
#include "lib/device_tree.h"
#include "lib/string.h"

namespace {

// The initial RAM disk has to lie in the low memory that the kernel maps for itself.
constexpr uint32_t low_memory_alignment = 0x400000;
constexpr uint32_t low_memory_size = 0x20000000;

// What the steps pass on to each other. All zero means that nothing is held.
struct uefi_boot {
    EFI_HANDLE image_handle;
    EFI_LOADED_IMAGE_PROTOCOL* loaded_image;
    char* cmdline;
    screen_info_record* screen_info;
    kernel_placement kernel;
    uint32_t source_fdt_addr;
    uint32_t fdt_size;
    bool tree_is_from_files;  // and is therefore ours to free
    uint32_t initrd_addr;
    uint32_t initrd_size;
    uint32_t fdt_addr;  // the final tree
};

EFI_STATUS read_command_line(uefi_boot& boot) {
    const EFI_STATUS status =
        handle_protocol(boot.image_handle, EFI_LOADED_IMAGE_PROTOCOL_GUID, boot.loaded_image);
    if (status != EFI_SUCCESS) {
        log_printf(LEVEL_ERROR "ERROR: Failed to get loaded image protocol\n");
        return status;
    }
    uint32_t cmdline_size = 0;
    boot.cmdline = convert_load_options_to_utf8(*boot.loaded_image, cmdline_size);
    if (boot.cmdline == nullptr) {
        log_printf(LEVEL_ERROR "ERROR: getting command line via LOADED_IMAGE_PROTOCOL\n");
        return EFI_OUT_OF_RESOURCES;
    }
    return report_failure(parse_boot_options(boot.cmdline),
                          LEVEL_ERROR "ERROR: Failed to parse options\n");
}

screen_info_record* set_up_screen() {
    UINTN handle_bytes = 0;
    if (locate_handles(EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, handle_bytes, nullptr) !=
        EFI_BUFFER_TOO_SMALL) {
        return nullptr;
    }
    screen_info_record* record = install_screen_info_table();
    if (record != nullptr && setup_graphics_output(*record, EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID,
                                                   handle_bytes) != EFI_SUCCESS) {
        remove_screen_info_table(record);
        return nullptr;
    }
    return record;
}

// No signature covers a tree from a file, so one is read only when Secure Boot is known to be off.
EFI_STATUS load_tree_files(uefi_boot& boot) {
    if (query_secure_boot_state() != secure_boot_disabled) {
        if (strstr(boot.cmdline, "dtb=") != nullptr) {
            log_printf(LEVEL_ERROR "ERROR: Ignoring DTB from command line.\n");
        }
        return EFI_SUCCESS;
    }
    static constexpr CHAR16 prefix[] = {'d', 't', 'b', '='};
    return report_failure(
        load_files_from_option(*boot.loaded_image, prefix, sizeof(prefix), no_ceiling, no_ceiling,
                               &boot.source_fdt_addr, &boot.fdt_size),
        LEVEL_ERROR "ERROR: Failed to load device tree!\n");
}

void choose_source_tree(uefi_boot& boot) {
    boot.tree_is_from_files = boot.source_fdt_addr != 0;
    if (boot.tree_is_from_files) {
        log_printf(LEVEL_INFO "Using DTB from command line\n");
        return;
    }
    boot.source_fdt_addr = address_of(tree_from_configuration_table(boot.fdt_size));
    log_printf(boot.source_fdt_addr != 0 ? LEVEL_INFO "Using DTB from configuration table\n"
                                         : LEVEL_INFO "Generating empty DTB\n");
}

void load_initrd(uefi_boot& boot) {
    const uint32_t low_memory = round_down(boot.kernel.image_addr, low_memory_alignment);
    const uint32_t ceiling = low_memory + smaller(low_memory_size, no_ceiling - low_memory);
    report_failure(load_initrd_from_media_device_path(*boot.loaded_image, &boot.initrd_addr,
                                                      &boot.initrd_size, no_ceiling, ceiling),
                   LEVEL_ERROR "ERROR: Failed to load initrd!\n");
}

EFI_STATUS leave_firmware(uefi_boot& boot) {
    const final_tree_contents contents = {
        .source_tree = pointer_to(boot.source_fdt_addr),
        .source_size = boot.fdt_size,
        .cmdline = boot.cmdline,
        .initrd_addr = boot.initrd_addr,
        .initrd_size = boot.initrd_size,
    };
    return report_failure(
        finalize_tree_and_exit_boot_services(boot.image_handle, boot.fdt_addr, contents),
        LEVEL_ERROR "ERROR: Failed to update FDT and exit boot services\n");
}

// On success boot services have ended.
EFI_STATUS prepare_boot(uefi_boot& boot) {
    if (const EFI_STATUS status = check_cpu_state_at_entry(); status != EFI_SUCCESS) {
        return status;
    }
    if (const EFI_STATUS status = read_command_line(boot); status != EFI_SUCCESS) {
        return status;
    }
    log_printf(LEVEL_INFO "Booting Kovra Kernel...\n");
    boot.screen_info = set_up_screen();
    if (const EFI_STATUS status = reserve_kernel_memory(boot.kernel); status != EFI_SUCCESS) {
        log_printf(LEVEL_ERROR "ERROR: Failed to relocate kernel\n");
        return status;
    }
    install_tpm_event_log_table();
    if (const EFI_STATUS status = load_tree_files(boot); status != EFI_SUCCESS) {
        return status;
    }
    choose_source_tree(boot);
    if (!flag_noinitrd) {
        load_initrd(boot);
    }
    install_random_seed_table();
    choose_runtime_mapping();
    install_memreserve_table();
    return leave_firmware(boot);
}

// The tables other than the screen's stay published.
void release(const uefi_boot& boot) {
    free_pages_by_size(boot.initrd_size, boot.initrd_addr);
    if (boot.tree_is_from_files) {
        free_pages_by_size(boot.fdt_size, boot.source_fdt_addr);
    }
    free_pages_by_size(boot.kernel.image_size, boot.kernel.image_addr);
    free_pages_by_size(boot.kernel.reserve_size, boot.kernel.reserve_addr);
    if (!exit_attempted) {
        remove_screen_info_table(boot.screen_info);
    }
    if (boot.cmdline != nullptr) {
        free_pool(boot.cmdline);
    }
}

}  // namespace

[[gnu::used]] EFI_STATUS uefi_image_entry(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* system_table) {
    system_table_ptr = system_table;
    if (system_table->Hdr.Signature != EFI_SYSTEM_TABLE_SIGNATURE) {
        return EFI_INVALID_PARAMETER;
    }
    prepare_libfdt();

    uefi_boot boot{};
    boot.image_handle = image_handle;
    if (const EFI_STATUS status = prepare_boot(boot); status != EFI_SUCCESS) {
        release(boot);
        return status;
    }
    record_cpu_state_at_exit();
    uefi_reentry(boot.kernel.image_addr, boot.fdt_addr, fdt_totalsize(pointer_to(boot.fdt_addr)));
}
