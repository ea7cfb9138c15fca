#include "efi/memreserve.h"

#include "efi/configuration_table.h"
#include "efi/console.h"
#include "efi/firmware.h"

namespace {

// What the fields mean is the kernel's business.
struct memreserve_entry {
    uint32_t words[2];
    uint64_t wide_word;
};
static_assert(sizeof(memreserve_entry) == 16);

}  // namespace

void install_memreserve_table() {
    memreserve_entry* entry = nullptr;
    if (allocate_pool(sizeof(*entry), entry) != EFI_SUCCESS) {
        log_printf(LEVEL_ERROR "ERROR: Failed to allocate memreserve entry!\n");
        return;
    }
    *entry = {};
    if (install_configuration_table(KOVRA_EFI_MEMRESERVE_TABLE_GUID, entry) != EFI_SUCCESS) {
        log_printf(LEVEL_ERROR "ERROR: Failed to install memreserve config table!\n");
        free_pool(entry);
    }
}
