#pragma once

#include "efi/uefi/loaded_image.h"

// Reads every file that the load options name behind `prefix`, from the image's own volume, into
// one block of pages, which the caller frees. No such file gives the address and size 0. The block
// lies below the soft ceiling if there is room, and else below the hard one. A failure is reported,
// leaves nothing open or allocated, and does not write the results.
[[nodiscard]] EFI_STATUS load_files_from_option(const EFI_LOADED_IMAGE_PROTOCOL& image,
                                                const CHAR16* prefix, uint32_t prefix_bytes,
                                                uint32_t soft_ceiling, uint32_t hard_ceiling,
                                                uint32_t* addr_out, uint32_t* size_out);
