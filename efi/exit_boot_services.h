#pragma once

#include "efi/final_tree.h"

// Builds the final tree, whose address goes to `tree_addr`, leaves boot services and gives the
// firmware its virtual addresses. A failure frees what was allocated here, and `tree_addr` then
// means nothing.
[[nodiscard]] EFI_STATUS finalize_tree_and_exit_boot_services(EFI_HANDLE image_handle,
                                                              uint32_t& tree_addr,
                                                              const final_tree_contents& contents);
