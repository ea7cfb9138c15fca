#pragma once

#include "efi/uefi/loaded_image.h"

inline constexpr EFI_GUID KOVRA_EFI_INITRD_MEDIA_GUID =
    make_guid("5568E427-68FC-4F3D-AC74-CA555231CC68");

// Loads the initial RAM disk that some firmware component offers on the device path of that GUID,
// into pages below the hard ceiling, which the caller frees. When nobody offers one the result is
// success with the address and size 0. A failure does not write them.
[[nodiscard]] EFI_STATUS load_initrd_from_media_device_path(const EFI_LOADED_IMAGE_PROTOCOL& image,
                                                            uint32_t* addr_out, uint32_t* size_out,
                                                            uint32_t soft_ceiling,
                                                            uint32_t hard_ceiling);
