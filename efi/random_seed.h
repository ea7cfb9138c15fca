#pragma once

#include "efi/uefi/base.h"

inline constexpr EFI_GUID KOVRA_EFI_RANDOM_SEED_TABLE_GUID =
    make_guid("1CE1E5BC-7CEB-42F2-81E5-8AADF180F57B");

struct random_seed_table {
    uint32_t seed_size;
    uint8_t seed_bytes[];
};
static_assert(sizeof(random_seed_table) == 4);

[[nodiscard]] EFI_STATUS read_random_bytes(UINTN size, uint8_t* bytes);

// Publishes 32 fresh bytes, followed by the seed of an earlier boot stage if that left one. After
// a failure the earlier table is still published.
EFI_STATUS install_random_seed_table();
