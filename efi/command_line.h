#pragma once

#include "efi/uefi/loaded_image.h"

inline constexpr uint32_t max_command_line_length = 1023;

// The load options up to the first NUL or line feed, as UTF-8 in a pool buffer that the caller
// frees. A text that is too long is cut between two arguments. `size_out` counts the terminator.
// Null when there is no memory.
[[nodiscard]] char* convert_load_options_to_utf8(const EFI_LOADED_IMAGE_PROTOCOL& loaded_image,
                                                 uint32_t& size_out);
