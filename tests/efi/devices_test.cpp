// Graphics and PCI.
#include <gmock/gmock.h>

#include "efi/graphics.h"
#include "efi/pci.h"
#include "efi/video_request.h"
#include "tests/fakes/firmware.h"

namespace {

using mode = EFI_GRAPHICS_OUTPUT_MODE_INFORMATION;

constexpr auto rgb = PixelRedGreenBlueReserved8BitPerColor;
constexpr auto bgr = PixelBlueGreenRedReserved8BitPerColor;
constexpr EFI_PIXEL_BITMASK masks_565 = {0xF800, 0x07E0, 0x001F, 0};
constexpr EFI_PIXEL_BITMASK masks_with_gaps = {0xFC0000, 0xFC00, 0xFC, 0};  // 18 bits within 22

const std::vector<mode> modes = {
    {0, 800, 600, bgr, {}, 800},
    {0, 4000, 3000, PixelBltOnly, {}, 4000},
    {0, 1024, 768, PixelBitMask, masks_565, 1024},
    {0, 1024, 768, PixelBitMask, masks_with_gaps, 1024},
    {0, 800, 600, rgb, {}, 800},
    {0, 768, 1024, PixelBitMask, masks_with_gaps, 768},
};

EFI_STATUS set_up(const fake_firmware& firmware, screen_info_record& record) {
    return setup_graphics_output(record, EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID,
                                 firmware.displays.size() * sizeof(EFI_HANDLE));
}

TEST(Graphics, ARequestSwitchesTheModeOrIsReported) {
    const std::tuple<const char*, const char*, uint32_t, std::string> rows[] = {
        {"", "", 0, ""},
        {"mode=0", "QueryMode", 0, ""},
        {"mode=4", "", 4, ""},
        {"mode=6", "", 0, "Requested mode is invalid"},
        {"mode=4", "QueryMode", 0, "Couldn't get mode information"},
        {"mode=1", "", 0, "Invalid PixelFormat"},
        {"mode=2", "SetMode", 0, "Failed to set requested mode"},
        {"800x600-32", "SetMode", 0, ""},
        {"800x600-rgb", "", 4, ""},
        {"1024x768", "", 2, ""},
        {"1024x768-22", "", 3, ""},
        {"800x600-16", "", 0, "Couldn't find requested mode"},
        {"1024x600", "", 0, "Couldn't find requested mode"},
        {"4000x3000", "", 0, "Couldn't find requested mode"},
        {"auto", "", 3, ""},
    };
    for (const auto& [request, failing_service, expected_mode, error] : rows) {
        SCOPED_TRACE(request);
        fake_firmware firmware;
        firmware.displays = {{modes}};
        firmware.fail(failing_service);
        parse_efifb_request(request);
        screen_info_record record{};
        EXPECT_EQ(set_up(firmware, record), EFI_SUCCESS);
        EXPECT_EQ(firmware.displays[0].mode.Mode, expected_mode);
        EXPECT_EQ(record.fb_width, modes[expected_mode].HorizontalResolution);
        EXPECT_EQ(firmware.console(), error.empty() ? "" : "EFI stub: ERROR: " + error + "\n");
        EXPECT_EQ(firmware.leaks(), "");
    }
}

TEST(Graphics, TheListWaitsForAKeyOrTenSeconds) {
    const std::string list =
        "Available graphics modes are 0-4\n  * = current mode\n  - = unusable mode\n"
        "Mode   0 * : Resolution 800x600-bgr\nMode   1  -: Resolution 4000x3000-blt\n"
        "Mode   2   : Resolution 1024x768-16\nMode   4  -: Resolution 1x2-xxx\n"
        "\nPress any key to continue (or wait 10 seconds)\n";
    const std::string error = "EFI stub: ERROR: Unable to read key, continuing in 10 seconds\n";
    for (const std::string situation : {"key", "no key", "no keyboard", "ReadKeyStroke"}) {
        fake_firmware firmware;
        firmware.displays = {{{modes[0],
                               modes[1],
                               modes[2],
                               modes[3],
                               {0, 1, 2, EFI_GRAPHICS_PIXEL_FORMAT{4}, {}, 1}}}};
        firmware.fail("QueryMode", EFI_DEVICE_ERROR, 4);
        firmware.fail(situation);
        firmware.key_is_pressed = situation != "no key";
        if (situation == "no keyboard") {
            firmware.system_table.ConIn = nullptr;
        }
        parse_efifb_request("list");
        screen_info_record record{};
        EXPECT_EQ(set_up(firmware, record), EFI_SUCCESS);
        EXPECT_EQ(firmware.console(), situation.ends_with("key") ? list : list + error);
        EXPECT_EQ(firmware.waited_microseconds, situation == "key" ? 0U : 10'000'000U) << situation;
    }
}

TEST(Graphics, PrefersTheConsolesDeviceAmongTheUsableOnes) {
    const std::pair<std::deque<fake_display>, uint32_t> rows[] = {
        {{{{modes[0]}}, {{modes[2]}, true}, {{modes[5]}, true}}, 1024},
        {{{{modes[1]}, true}, {{modes[5]}}, {{modes[0]}}}, 768},
        {{{{modes[1]}, true}}, 0},
    };
    for (const auto& [displays, width] : rows) {
        fake_firmware firmware;
        firmware.displays = displays;
        screen_info_record record{};
        EXPECT_EQ(set_up(firmware, record), width != 0 ? EFI_SUCCESS : EFI_NOT_FOUND);
        EXPECT_EQ(record.fb_width, width);
    }
}

TEST(ScreenInfo, DescribesTheModeAndIsZeroElsewhere) {
    const struct {
        mode information;
        uint64_t base;
        uint32_t depth, line_length;
        bytes colour_fields;
    } rows[] = {
        {{0, 1024, 768, bgr, {}, 1088}, 0x90000000, 32, 4352, {8, 16, 8, 8, 8, 0, 8, 24}},
        {{0, 70000, 600, rgb, {}, 16385}, 0x512345000, 32, 4, {8, 0, 8, 8, 8, 16, 8, 24}},
        {modes[2], 0, 16, 2048, {5, 11, 6, 5, 5, 0, 0, 0}},
        {modes[3], 0, 18, 2304, {6, 18, 6, 10, 6, 2, 0, 0}},
    };
    for (auto row : rows) {
        const fake_firmware firmware;
        screen_info_record* record = install_screen_info_table();
        fill_screen_info(*record, {1, 0, &row.information, 0, row.base, 0});
        const uint32_t height = row.information.VerticalResolution;
        EXPECT_EQ(firmware.table_bytes(KOVRA_EFI_SCREEN_INFO_TABLE_GUID),
                  bytes(15, 0) + little_endian(0x70, 3) +
                      little_endian(row.information.HorizontalResolution, 2) +
                      little_endian(height, 2) + little_endian(row.depth, 2) +
                      little_endian(row.base, 4) + little_endian(row.line_length * height, 8) +
                      little_endian(row.line_length, 2) + row.colour_fields + bytes(4, 0) +
                      little_endian(1, 4) + little_endian(row.base >> 32 != 0 ? 3 : 1, 4) +
                      little_endian(row.base >> 32, 6));
        EXPECT_EQ(firmware.pool.at(record).type, EfiRuntimeServicesData);
    }
}

TEST(Pci, DisconnectsWhatIsBehindBridgesAndThenStopsTheBridges) {
    const char* not_located = "Failed to locate PCI I/O handles'";
    const std::tuple<const char*, int, const char*, std::string> rows[] = {
        {"", 0, "3 3d 7 7 7d 3d ", ""},
        {"GetLocation", 0, "3 3 7 7 7 3 ", ""},
        {"Pci.Write", 1, "7 3d 7 7 7d 3d ", "Failed to disable PCI busmastering"},
        {"LocateHandle", 1, "7 7 7 7 7 3 ", not_located},
        {"LocateHandle", 2, "7 7 7 7 7 3 ", not_located},
        {"AllocatePool", 1, "7 7 7 7 7 3 ", "Failed to allocate memory for 'pci_handle'"},
    };
    for (const auto& [service, occurrence, expected, error] : rows) {
        fake_firmware firmware;
        firmware.pci_functions = {{0, 0x0604}, {1, 0x0604}, {0, 0x0200},
                                  {1, 0x0300}, {1, 0x0200}, {1, 0x0604, 3}};
        firmware.fail(service, EFI_DEVICE_ERROR, occurrence);
        disable_pci_bus_mastering();
        std::string state;
        for (const fake_pci_function& function : firmware.pci_functions) {
            state += std::to_string(function.command) + (function.disconnected ? "d " : " ");
        }
        EXPECT_EQ(state, expected) << service;
        EXPECT_LE(firmware.count("Pci.Write"), 2U);
        EXPECT_EQ(std::ranges::find(std::ranges::find(firmware.calls, "Pci.Write"),
                                    firmware.calls.end(), "DisconnectController"),
                  firmware.calls.end());
        EXPECT_EQ(firmware.console(), error.empty() ? "" : "EFI stub: ERROR: " + error + "\n");
    }
}

}  // namespace
