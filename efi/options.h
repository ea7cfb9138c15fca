// The options that the application takes from the kernel's command line.
#pragma once

#include "efi/uefi/base.h"

extern bool flag_nokaslr;  // starts set, and no option clears it
extern bool flag_noinitrd;
extern bool flag_novamap;
extern bool flag_disable_early_pci_dma;
extern bool flag_cleared_by_efi_option;

bool inverted_option_flag();

// Sets the flags, log_level and video_request. Fails only for lack of memory. Null is no options.
[[nodiscard]] EFI_STATUS parse_boot_options(const char* cmdline);

// Cuts the argument at the start of the text out of it, in place, and returns the next one. Double
// quotes protect white space. `value_out` is null when the argument has no '='.
char* split_next_argument(char* text, const char*& name_out, const char*& value_out);

char* skip_whitespace(char* text);
bool option_list_contains(const char* list, const char* word);
