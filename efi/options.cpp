#include "efi/options.h"

#include "efi/command_line.h"
#include "efi/console.h"
#include "efi/firmware.h"
#include "efi/option_list.h"
#include "efi/video_request.h"
#include "lib/character_class.h"
#include "lib/string.h"

bool flag_nokaslr = true;
bool flag_noinitrd = false;
bool flag_novamap = false;
bool flag_disable_early_pci_dma = false;
bool flag_cleared_by_efi_option = false;

namespace {

void apply_efi_option(const char* list) {
    flag_novamap = option_list_contains(list, "novamap");
    flag_cleared_by_efi_option = false;
    if (option_list_contains(list, "disable_early_pci_dma")) {
        flag_disable_early_pci_dma = true;
    }
    if (option_list_contains(list, "no_disable_early_pci_dma")) {
        flag_disable_early_pci_dma = false;
    }
    if (option_list_contains(list, "debug")) {
        log_level = log_level_debug;
    }
}

void apply_option(const char* name, const char* value) {
    if (strcmp(name, "nokaslr") == 0) {
        flag_nokaslr = true;
    } else if (strcmp(name, "quiet") == 0) {
        log_level = log_level_quiet;
    } else if (strcmp(name, "noinitrd") == 0) {
        flag_noinitrd = true;
    } else if (strcmp(name, "efi") == 0 && value != nullptr) {
        apply_efi_option(value);
    } else if (strcmp(name, "video") == 0 && value != nullptr && take_prefix(value, "efifb:")) {
        parse_efifb_request(value);
    }
}

}  // namespace

[[gnu::used]] bool inverted_option_flag() {
    return !flag_cleared_by_efi_option;
}

char* skip_whitespace(char* text) {
    while (is_white_space(*text)) {
        ++text;
    }
    return text;
}

bool option_list_contains(const char* list, const char* word) {
    for (const char* item = list; *item != '\0'; item = next_item(item)) {
        if (item_is(item, word)) {
            return true;
        }
    }
    return false;
}

char* split_next_argument(char* text, const char*& name_out, const char*& value_out) {
    bool opening_quote = *text == '"';
    char* start = opening_quote ? text + 1 : text;
    char* equals = nullptr;
    char* end = start;
    for (bool quoted = opening_quote; *end != '\0' && (quoted || !is_white_space(*end)); ++end) {
        if (*end == '=' && equals == nullptr && end != start) {
            equals = end;
        } else if (*end == '"') {
            quoted = !quoted;
        }
    }

    name_out = start;
    value_out = nullptr;
    if (equals != nullptr) {
        *equals = '\0';
        value_out = equals + 1;
        if (*value_out == '"') {
            ++value_out;
            opening_quote = true;
        }
    }
    if (opening_quote && end[-1] == '"') {
        end[-1] = '\0';
    }
    if (*end != '\0') {
        *end++ = '\0';
    }
    return skip_whitespace(end);
}

EFI_STATUS parse_boot_options(const char* cmdline) {
    if (cmdline == nullptr) {
        return EFI_SUCCESS;
    }
    // Splitting writes into the text, and the kernel is to get it whole.
    const uint32_t length = strnlen(cmdline, max_command_line_length);
    char* copy = nullptr;
    if (const EFI_STATUS status = allocate_pool(length + 1, copy); status != EFI_SUCCESS) {
        return status;
    }
    memcpy(copy, cmdline, length);
    copy[length] = '\0';

    for (char* next = skip_whitespace(copy); *next != '\0';) {
        const char* name = nullptr;
        const char* value = nullptr;
        next = split_next_argument(next, name, value);
        if (value == nullptr && strcmp(name, "--") == 0) {
            break;
        }
        apply_option(name, value);
    }
    free_pool(copy);
    return EFI_SUCCESS;
}
