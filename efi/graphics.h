#pragma once

#include "efi/screen_info.h"

// Chooses a graphics output, carries out video_request on it and describes the resulting mode in
// the record. A request that cannot be met is reported, and is no failure. `handle_bytes` is the
// size of the list of handles that have the protocol.
[[nodiscard]] EFI_STATUS setup_graphics_output(screen_info_record& record, const EFI_GUID& gop_guid,
                                               UINTN handle_bytes);
