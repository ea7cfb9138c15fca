#include "efi/kernel_placement.h"

#include "boot/layout.h"
#include "boot/uefi_reentry.h"
#include "efi/console.h"
#include "efi/memory.h"
#include "lib/bytes.h"

namespace {

// Large enough to hold an aligned reservation wherever it begins.
constexpr uint32_t block_size = UEFI_RESERVE_SIZE + RAM_START_ALIGNMENT;

}  // namespace

EFI_STATUS reserve_kernel_memory(kernel_placement& placement) {
    uint32_t block = 0;
    const EFI_STATUS status =
        read_le32(size_word) > UEFI_MAX_KERNEL_SIZE
            ? EFI_OUT_OF_RESOURCES
            : allocate_pages_lowest_above(block_size, EFI_PAGE_SIZE, block, 0);
    if (status != EFI_SUCCESS) {
        log_printf(LEVEL_ERROR "ERROR: Unable to allocate memory for uncompressed kernel.\n");
        return status;
    }

    // Nothing uses the first pages above the base, so those need not be ours.
    uint32_t kernel_base = round_down(block, RAM_START_ALIGNMENT);
    if (block - kernel_base > UEFI_RESERVE_OFFSET) {
        kernel_base += RAM_START_ALIGNMENT;
        log_printf(LEVEL_INFO "Free memory starts at 0x%lx, setting kernel_base to 0x%lx\n", block,
                   kernel_base);
    }
    placement = {
        .image_addr = kernel_base + KERNEL_OFFSET,
        .image_size = 0,
        .reserve_addr = kernel_base + UEFI_RESERVE_OFFSET,
        .reserve_size = UEFI_RESERVE_SIZE,
    };
    const uint32_t reserve_end = placement.reserve_addr + placement.reserve_size;
    free_pages_by_size(placement.reserve_addr - block, block);
    free_pages_by_size(block + block_size - reserve_end, reserve_end);

    log_printf(LEVEL_DEBUG "DEBUG: image addr == 0x%lx, reserve_addr == 0x%lx\n",
               placement.image_addr, placement.reserve_addr);
    return EFI_SUCCESS;
}
