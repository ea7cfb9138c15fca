// The load options, in a buffer of exactly their size, through everything that reads them.
#include "efi/command_line.h"
#include "efi/graphics.h"
#include "efi/memory.h"
#include "efi/option_files.h"
#include "efi/options.h"
#include "tests/fakes/firmware.h"
#include "tests/fuzz/fuzz.h"

std::vector<bytes> seeds() {
    std::vector<bytes> inputs;
    for (const std::u16string& options : {
             std::u16string(
                 u"quiet \"noinitrd\" nokaslr a=\"\u00E9 \U0001F600\" -- dtb=/a dtb=b/\u20AC"),
             std::u16string(
                 u"efi=novamap,debug,disable_early_pci_dma,no_disable_early_pci_dma dtb=a\n"),
             std::u16string(u"video=efifb:auto,list,mode=0x1,8x6-rgb,8x6-bgr,8x6-16"),
             u"dtb=" + std::u16string(600, 'a') + u" " + std::u16string(400, 'b'),
         }) {
        // The size counts UTF-16 units of two bytes each, and no terminator is added: "dtb=" alone
        // would give 8 bytes.
        inputs.push_back(bytes_at(options.data(), 2 * options.size()));
    }
    return inputs;
}

void try_input(const bytes& input) {
    fake_firmware firmware;
    firmware.image.LoadOptions = pointer_to<CHAR16>(firmware.place(input));
    // This size is in bytes and may be odd, which leaves half a character at the end.
    firmware.image.LoadOptionsSize = input.size();
    // A dtb= option can thus meet a file with content, an empty one or a missing one.
    firmware.files = {{u"a", {bytes(3000)}}, {u"b", {}}};
    // Mode 2 is PixelBltOnly, which offers no framebuffer. Only that mode is 9 wide, so the width
    // check below can tell that it was picked.
    firmware.displays = {{{{0, 4, 3, PixelBitMask, {1, 2, 4, 0}, 4},
                           {0, 8, 6, PixelBlueGreenRedReserved8BitPerColor, {}, 8},
                           {0, 9, 9, PixelBltOnly, {}, 9}}}};

    uint32_t size = 0;
    char* cmdline = convert_load_options_to_utf8(firmware.image, size);
    // The size includes the terminator. For "a" and a lone surrogate it is 1 + 3 + 1 = 5 while
    // strlen gives 1, so 3 bytes are unused. A text longer than measured wraps the unsigned
    // difference and fails the check too.
    const size_t unused = size - 1 - strlen(cmdline);  // a lone surrogate at the end is left out
    expect(size <= 1024 && (unused == 0 || unused == 3), "the command line is what was measured");
    expect(parse_boot_options(cmdline) == EFI_SUCCESS, "options never fail");
    free_pool(cmdline);

    screen_info_record screen{};
    expect(setup_graphics_output(screen, EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, sizeof(EFI_HANDLE)) ==
                   EFI_SUCCESS &&
               screen.fb_width != 9,
           "a request ends in a usable mode");

    uint32_t address = 0;
    // Failure is allowed here, but then nothing is freed, so the leak check below holds only if
    // the loader has already released what it allocated.
    if (load_files_from_option(firmware.image, u"dtb=", 8, no_ceiling, no_ceiling, &address,
                               &size) == EFI_SUCCESS) {
        free_pages_by_size(size, address);
    }
    expect(firmware.leaks().empty(), "nothing leaks");
}
