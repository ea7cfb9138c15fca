#include "efi/random_seed.h"

#include "efi/configuration_table.h"
#include "efi/console.h"
#include "efi/firmware.h"
#include "efi/uefi/rng.h"
#include "lib/string.h"

namespace {

constexpr uint32_t fresh_size = 32;
constexpr uint32_t max_earlier_size = 512;

EFI_STATUS read_fresh_seed(EFI_RNG_PROTOCOL* rng, uint8_t* bytes) {
    const EFI_STATUS status = rng->GetRNG(rng, &EFI_RNG_ALGORITHM_RAW, fresh_size, bytes);
    return status == EFI_UNSUPPORTED ? rng->GetRNG(rng, nullptr, fresh_size, bytes) : status;
}

EFI_STATUS publish_seed(EFI_RNG_PROTOCOL* rng, const random_seed_table* earlier,
                        uint32_t taken_over) {
    const uint32_t table_size = sizeof(random_seed_table) + fresh_size + taken_over;
    random_seed_table* table = nullptr;
    EFI_STATUS status = allocate_pool(table_size, table, EfiACPIReclaimMemory);
    if (status != EFI_SUCCESS) {
        log_printf(LEVEL_WARNING "WARNING: Failed to allocate memory for RNG seed.\n");
        return status;
    }
    status = read_fresh_seed(rng, table->seed_bytes);
    if (status == EFI_SUCCESS) {
        table->seed_size = fresh_size + taken_over;
        if (taken_over != 0) {
            memcpy(table->seed_bytes + fresh_size, earlier->seed_bytes, taken_over);
        }
        status = install_configuration_table(KOVRA_EFI_RANDOM_SEED_TABLE_GUID, table);
    }
    if (status != EFI_SUCCESS) {
        memset(table, 0, table_size);
        free_pool(table);
        log_printf(LEVEL_WARNING "WARNING: Failed to obtain seed from EFI_RNG_PROTOCOL\n");
    }
    return status;
}

}  // namespace

EFI_STATUS read_random_bytes(UINTN size, uint8_t* bytes) {
    EFI_RNG_PROTOCOL* rng = nullptr;
    const EFI_STATUS status = locate_protocol(EFI_RNG_PROTOCOL_GUID, rng);
    return status == EFI_SUCCESS ? rng->GetRNG(rng, nullptr, size, bytes) : status;
}

EFI_STATUS install_random_seed_table() {
    EFI_RNG_PROTOCOL* rng = nullptr;
    EFI_STATUS status = locate_protocol(EFI_RNG_PROTOCOL_GUID, rng);
    if (status != EFI_SUCCESS) {
        return status;
    }
    auto* earlier =
        static_cast<random_seed_table*>(find_configuration_table(KOVRA_EFI_RANDOM_SEED_TABLE_GUID));
    const uint32_t taken_over =
        earlier != nullptr && earlier->seed_size <= max_earlier_size ? earlier->seed_size : 0;

    status = publish_seed(rng, earlier, taken_over);
    if (status != EFI_SUCCESS && earlier != nullptr) {
        log_printf(LEVEL_WARNING "WARNING: Retaining bootloader-supplied seed only");
    }
    if (status == EFI_SUCCESS && taken_over != 0) {
        memset(earlier->seed_bytes, 0, taken_over);
        free_pool(earlier);
    }
    return status;
}
