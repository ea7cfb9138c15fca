// From the load options to the flags and the files that they name.
#include "efi/options.h"

#include <gmock/gmock.h>

#include "efi/command_line.h"
#include "efi/console.h"
#include "efi/option_files.h"
#include "efi/video_request.h"
#include "tests/fakes/firmware.h"

namespace {

using testing::ElementsAre;

std::u16string letters(size_t count) {
    return std::u16string(count, 'a');
}

TEST(CommandLine, IsTheOptionsInUtf8CutBetweenArguments) {
    const std::string kept(500, 'a');
    const struct {
        std::u16string options;
        std::string text;
        bool cut = false;
        uint32_t size = text.size() + 1;
    } rows[] = {
        {u"", ""},
        {u"x \"a b\"\r\nrest", "x \"a b\"\r"},
        {std::u16string(u"ab\0cd", 5), "ab"},
        {u"\u00E9\u20AC\U0001F600", "\u00E9\u20AC\U0001F600"},
        {u"ab\xD800", "ab"},
        {u"\xD800z\xDC00", "\uFFFDz\uFFFD"},
        {u"a\xD800\n", "a", false, 5},
        {letters(1019) + u"\U0001F600", std::string(1019, 'a') + "\U0001F600"},
        {letters(1022) + u"\u00E9", "", true},
        {u"a " + letters(498) + u"\t" + letters(600), "a " + kept.substr(2), true},
        {letters(500) + u" \"a " + letters(600) + u"\"", kept, true},
        {letters(500) + u" a\u00A0" + letters(600), kept, true},
    };
    for (const auto& row : rows) {
        fake_firmware firmware;
        firmware.set_load_options(row.options);
        ++firmware.image.LoadOptionsSize;  // an odd last byte is not read
        uint32_t size = 0;
        EXPECT_EQ(convert_load_options_to_utf8(firmware.image, size), row.text);
        EXPECT_EQ(size, row.size);
        EXPECT_EQ(firmware.console(),
                  row.cut ? "EFI stub: ERROR: Command line is too long: truncated to " +
                                std::to_string(row.text.size()) + " bytes\n"
                          : "");
    }
}

TEST(Options, AreSplitAtWhiteSpaceOutsideQuotes) {
    const std::pair<std::string, std::string> rows[] = {
        {"a=b=c \t d", "a:b=c|d|"},
        {R"(a="b c" "a=b c")", "a:b c|a:b c|"},
        {R"(=x a"b c"d)", R"(=x|a"b c"d|)"},
        {R"(a= a="")", "a:|a:|"},
        {R"("a b"=c ")", R"(a b":c||)"},
        {"x\xC3\xA0y", "x\xC3|y|"},
        {R"(a=")", "a:|"},
    };
    for (auto [text, expected] : rows) {
        std::string found;
        for (char* next = text.data(); *next != '\0';) {
            const char *name = nullptr, *value = nullptr;
            next = split_next_argument(next, name, value);
            found += name + (value != nullptr ? ":" + std::string(value) : "") + "|";
        }
        EXPECT_EQ(found, expected);
    }
}

TEST(Options, SetTheFlagsFromLeftToRight) {
    const std::pair<std::string, std::string> rows[] = {
        {"  quiet=5  noinitrd ", "4 noinitrd"},
        {"QUIET quietly efi video nokaslr=0", "7"},
        {"quiet efi=novamap,,debug", "10 novamap"},
        {"efi=novamap,debug efi= quiet", "4"},
        {"efi=novamapx,xnovamap,disable_early_pci_dma efi=debug", "10 pci"},
        {"efi=no_disable_early_pci_dma,disable_early_pci_dma", "7"},
        {"--=1 noinitrd -- quiet", "7 noinitrd"},
        {"\"efi=debug\" a=\"b quiet\"", "10"},
        {std::string(1017, 'a') + " quiet", "4"},
        {std::string(1018, 'a') + " quiet", "7"},
    };
    for (const auto& [cmdline, flags] : rows) {
        const fake_firmware firmware;
        EXPECT_EQ(parse_boot_options(cmdline.c_str()), EFI_SUCCESS);
        EXPECT_EQ(std::to_string(log_level) + (flag_noinitrd ? " noinitrd" : "") +
                      (flag_novamap ? " novamap" : "") + (flag_disable_early_pci_dma ? " pci" : ""),
                  flags)
            << cmdline;
        EXPECT_TRUE(flag_nokaslr && inverted_option_flag());
        EXPECT_EQ(firmware.leaks(), "");
    }
}

TEST(Options, TheLastVideoItemThatIsRecognisedDecides) {
    const std::pair<const char*, std::array<int64_t, 5>> rows[] = {
        {"video=efifb:1024x768-bgr", {request_resolution, 1024, 768, 1, 0}},
        {"video=efifb:010x600-rgb", {request_resolution, 10, 600, 0, 0}},
        {"video=efifb:8x6-272,,mode=0x10,bogus", {request_mode_number, 16, 6, -1, 16}},
        {"video=efifb:auto,mode=", {request_mode_number, 0}},
        {"video=efifb:mode=010,list video=efifb:bogus", {request_list, 8}},
        {"video=efifb:foo,auto video=other:list", {request_auto}},
        {"video=efifb:1024X768,mode=3x,8x6-rgbx,8x6-,8x,autox,mode=list", {request_none}},
    };
    for (const auto& [cmdline, expected] : rows) {
        const fake_firmware firmware;
        EXPECT_EQ(parse_boot_options(cmdline), EFI_SUCCESS);
        const auto [kind, width, height, format, depth] = video_request;
        EXPECT_EQ((std::array<int64_t, 5>{kind, width, height, format, depth}), expected)
            << cmdline;
    }
}

struct file_load : fake_firmware {
    explicit file_load(const std::u16string& options) {
        set_load_options(options);
        files = {{u"a", {noise(100, 1)}},         {u"EFI\\b", {noise(50, 2)}},
                 {u"c", {noise(5000, 3)}},        {u"empty", {}},
                 {u"short", {noise(10), 11}},     {u"huge", {{}, 1ULL << 32}},
                 {u"big", {{}, UINT32_MAX - 99}}, {u"almost", {{}, UINT32_MAX}}};
        files[u"EFI"] = {noise(5000), 5000, true};
        files[u"."] = {{}, 0, true};
    }

    EFI_STATUS run(uint32_t soft_ceiling = UINT32_MAX) {
        return load_files_from_option(image, u"dtb=", 8, soft_ceiling, UINT32_MAX, &address, &size);
    }

    uint32_t address = 1, size = 1;
};

TEST(OptionFiles, AreJoinedInOneBlock) {
    file_load load(u"dtb=\\/a xdtb=/EFI/b\ndtb=empty dtb=c");
    ASSERT_EQ(load.run(), EFI_SUCCESS);
    EXPECT_EQ(bytes_at(pointer_to(load.address), load.size),
              noise(100, 1) + noise(50, 2) + noise(5000, 3));
    EXPECT_EQ(load.count("AllocatePages"), 2U);
    EXPECT_EQ(load.count("OpenVolume"), 1U);
    EXPECT_EQ(load.leaks(), "pages " + hex(load.address) + "-" + hex(load.address + 0x2000) + "; ");
}

TEST(OptionFiles, NothingNamedLoadsNothing) {
    for (const char16_t* options : {u"", u"quiet dtb=", u"dtb=empty"}) {
        file_load load(options);
        EXPECT_EQ(load.run(), EFI_SUCCESS);
        EXPECT_EQ(load.address + load.size, 0U);
    }
    file_load load(u"dtb=a");
    load.image.LoadOptions = nullptr;
    EXPECT_EQ(load.run(), EFI_SUCCESS);
    EXPECT_THAT(load.calls, ElementsAre());
}

TEST(OptionFiles, GoAboveTheSoftCeilingOnlyForLackOfRoom) {
    file_load load(u"dtb=a");
    load.fail("AllocatePages", EFI_OUT_OF_RESOURCES, 2);
    load.fail("AllocatePages", EFI_DEVICE_ERROR, 4);
    EXPECT_EQ(load.run(fake_ram + MiB), EFI_SUCCESS);
    EXPECT_EQ(load.address, fake_ram + MiB - 0x1000);
    EXPECT_EQ(load.run(fake_ram + MiB), EFI_SUCCESS);
    EXPECT_GT(load.address, fake_ram + MiB);
    EXPECT_EQ(load.run(fake_ram + MiB), EFI_DEVICE_ERROR);
}

TEST(OptionFiles, AFailureIsReportedAndLeavesNothingBehind) {
    const char* no_memory = "Failed to allocate memory for files";
    const std::tuple<std::u16string, const char*, EFI_STATUS, std::string> rows[] = {
        {u"dtb=a", "HandleProtocol", EFI_DEVICE_ERROR, "Failed to handle fs_proto"},
        {u"dtb=a", "OpenVolume", EFI_DEVICE_ERROR, "Failed to open volume"},
        {u"dtb=a", "GetInfo", EFI_DEVICE_ERROR, "Failed to get file info"},
        {u"dtb=a", "Read", EFI_DEVICE_ERROR, "Failed to read file"},
        {u"dtb=a dtb=no/such", "", EFI_NOT_FOUND, "Failed to open file: no\\such"},
        {u"dtb= a", "", EFI_NOT_FOUND, "Failed to open file: "},
        {u"dtb=a dtb=short", "", EFI_END_OF_FILE, "Failed to read file"},
        {u"dtb=a dtb=.", "", EFI_INVALID_PARAMETER, "Failed to read file"},
        {u"dtb=EFI", "AllocatePages", EFI_INVALID_PARAMETER, "Failed to read file"},
        {u"dtb=huge", "", EFI_OUT_OF_RESOURCES, no_memory},
        {u"dtb=a dtb=big", "", EFI_OUT_OF_RESOURCES, no_memory},
        {u"dtb=almost", "", EFI_NOT_FOUND, no_memory},
    };
    for (const auto& [options, failing_service, status, message] : rows) {
        file_load load(options);
        load.fail(failing_service);
        EXPECT_EQ(load.run(), status) << message;
        EXPECT_EQ(load.console(), "EFI stub: ERROR: " + message + "\n");
        EXPECT_EQ(load.leaks(), "");
        EXPECT_EQ(load.address + load.size, 2U);
    }
    file_load load(u"dtb=" + letters(300));
    EXPECT_EQ(load.run(), EFI_NOT_FOUND);
    EXPECT_THAT(load.opened_names, ElementsAre(letters(255)));
}

}  // namespace
