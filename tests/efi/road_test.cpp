// The whole application against the fake firmware.
#include <gmock/gmock.h>

#include "efi/cpu_state.h"
#include "efi/entry.h"
#include "efi/memreserve.h"
#include "efi/random_seed.h"
#include "efi/screen_info.h"
#include "efi/uefi/tables.h"
#include "efi/uefi/tcg2.h"
#include "lib/device_tree.h"
#include "tests/fakes/firmware.h"
#include "tests/fakes/loader.h"
#include "tests/support/event_log.h"
#include "tests/support/rows.h"
#include "tests/support/tree.h"

namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

const bytes& board_tree() {
    static const bytes tree = compile_tree(
        "model = \"board\"; chosen { bootargs = \"old\"; kovra,uefi-mmap-size = [01]; extra = <1>; "
        "};",
        "/memreserve/ 0x1000 0x1000; /memreserve/ 0x3000 0x1000;");
    return tree;
}

struct road : fake_firmware {
    road() {
        libfdt_is_prepared = false;
        regions.push_back(runtime_region(0x50003000, 4));
        regions.push_back(runtime_region(0x50200000, 512));
    }

    // EFI_SUCCESS stands for the hand-off.
    EFI_STATUS run() {
        try {
            const EFI_STATUS status = uefi_image_entry(&image, &system_table);
            EXPECT_GE(status, 0x80000000U) << "only an error may return";
            return status;
        } catch (const hand_off& reached) {
            entry = reached;
            chosen = properties_of(tree(), "/chosen");
            check_hand_off();
            return EFI_SUCCESS;
        }
    }

    const void* tree() const { return pointer_to(entry.tree); }

    bytes final_map() {
        return bytes_at(pointer_to(number_in(chosen["kovra,uefi-mmap-start"], 8)),
                        number_in(chosen["kovra,uefi-mmap-size"], 4));
    }

    std::vector<uint64_t> virtual_addresses(const bytes& map) const {
        std::vector<uint64_t> addresses;
        for (size_t offset = 0; offset < map.size(); offset += descriptor_stride) {
            const auto region = value_at<EFI_MEMORY_DESCRIPTOR>(map, offset);
            if ((region.Attribute & EFI_MEMORY_RUNTIME) != 0) {
                addresses.push_back(region.VirtualStart);
            }
        }
        return addresses;
    }

    // What must hold however the road got here.
    void check_hand_off() {
        EXPECT_TRUE(libfdt_is_prepared);
        EXPECT_EQ(pages.at(entry.destination - 0x5000), entry.destination - 0x5000ULL + 32 * MiB);
        EXPECT_EQ(pages.at(entry.tree), entry.tree + 2ULL * MiB);
        EXPECT_EQ(entry.tree_size, fdt_totalsize(tree()));
        EXPECT_EQ(entry.tree_size, fdt_off_dt_strings(tree()) + fdt_size_dt_strings(tree()));
        EXPECT_EQ(fdt_num_mem_rsv(tree()), 0);
        EXPECT_EQ(number_in(chosen["kovra,uefi-system-table"], 8), address_of(&system_table));
        EXPECT_EQ(number_in(chosen["kovra,uefi-mmap-desc-size"], 4), descriptor_stride);
        EXPECT_EQ(number_in(chosen["kovra,uefi-mmap-desc-ver"], 4), 1U);
        EXPECT_EQ(
            value_at<cpu_state_record>(table_bytes(KOVRA_EFI_CPU_STATE_TABLE_GUID), 0).exit_cpsr,
            cpsr + 0x40000000);
        EXPECT_EQ(open_handles, 0U);

        bytes map = final_map();
        if (virtual_map) {
            EXPECT_EQ(virtual_addresses(*virtual_map), virtual_addresses(map));
        }
        for (size_t offset = 0; offset < map.size(); offset += descriptor_stride) {
            std::fill_n(&map[offset + offsetof(EFI_MEMORY_DESCRIPTOR, VirtualStart)], 8, 0);
        }
        EXPECT_EQ(map, map_at_exit);
    }

    void add_every_device(const std::u16string& more_options = u"") {
        set_load_options(u"dtb=first dtb=second video=efifb:auto efi=debug,disable_early_pci_dma " +
                         more_options);
        const size_t half = board_tree().size() / 2;
        files[u"first"] = {slice(board_tree(), 0, half)};
        files[u"second"] = {slice(board_tree(), half, board_tree().size() - half) + noise(5000)};
        variables = {{u"SecureBoot", {{1}}}, {u"SetupMode", {{0}}}, {u"MokSBStateRT", {{1}}}};
        initrd = noise(10'000);
        has_rng = true;
        const uint32_t log = place(tcg2_header() + tcg2_event(8, noise(3)));
        event_logs = {{2, {log, log + tcg2_header().size()}}, {1, {log, log}}};
        publish(EFI_TCG2_FINAL_EVENTS_TABLE_GUID, final_events_table(1, tcg2_event(8, {})));
        publish(KOVRA_EFI_RANDOM_SEED_TABLE_GUID, sized(noise(8)));
        publish(EFI_DTB_TABLE_GUID, board_tree());
        displays = {{{{0, 640, 480, PixelBitMask, {1, 2, 4, 0}, 640},
                      {0, 800, 600, PixelBitMask, {1, 2, 4, 0}, 800}},
                     true}};
        pci_functions = {{0, 0x0604}, {1, 0x0200}};
        key_is_pressed = true;
        regions.resize(30, {EfiACPIReclaimMemory, 0x1000, 0, 1, 0});
    }

    hand_off entry{};
    std::map<std::string, bytes> chosen;
};

TEST(UefiRoad, OnBareFirmwareGeneratesATree) {
    road boot;
    ASSERT_EQ(boot.run(), EFI_SUCCESS);
    EXPECT_EQ(boot.console(),
              "EFI stub: Entering in SVC mode with MMU enabled\nEFI stub: Booting Kovra Kernel...\n"
              "EFI stub: Generating empty DTB\nEFI stub: Exiting boot services...\n");
    const std::map<std::string, bytes> root = {{"#address-cells", big_endian(2, 4)},
                                               {"#size-cells", big_endian(2, 4)}};
    EXPECT_EQ(properties_of(boot.tree(), "/"), root);
    EXPECT_EQ(boot.chosen.size(), 5U);
    EXPECT_EQ(boot.table_bytes(KOVRA_EFI_MEMRESERVE_TABLE_GUID), bytes(16, 0));
    EXPECT_EQ(boot.count("ExitBootServices"), 1U);
}

TEST(UefiRoad, WithEveryDeviceHandsEverythingOn) {
    road boot;
    boot.add_every_device();
    ASSERT_EQ(boot.run(), EFI_SUCCESS);
    EXPECT_THAT(
        boot.console(),
        EndsWith(
            "Kernel...\nEFI stub: DEBUG: image addr == 0x40008000, reserve_addr == 0x40003000\n"
            "EFI stub: Using DTB from command line\n"
            "EFI stub: Loaded initrd from KOVRA_EFI_INITRD_MEDIA_GUID device path\n"
            "EFI stub: Exiting boot services...\n"));
    const uint64_t start = number_in(boot.chosen["kovra,initrd-start"], 8);
    EXPECT_EQ(bytes_at(pointer_to(start), number_in(boot.chosen["kovra,initrd-end"], 8) - start),
              boot.initrd);
    EXPECT_EQ(boot.chosen["bootargs"],
              text_bytes("dtb=first dtb=second video=efifb:auto efi=debug,disable_early_pci_dma ") +
                  bytes{0});
    EXPECT_EQ(boot.chosen["extra"], big_endian(1, 4));
    EXPECT_EQ(boot.count("ExitBootServices"), 2U) << "the PCI shutdown makes the first key stale";
    EXPECT_EQ(boot.count("DisconnectController"), 1U);
}

TEST(UefiRoad, TakesTheFirmwaresTreeUnlessItsHeaderIsBadAndNoFileUnderSecureBoot) {
    {
        road boot;
        boot.publish(EFI_DTB_TABLE_GUID, board_tree());
        ASSERT_EQ(boot.run(), EFI_SUCCESS);
        EXPECT_EQ(boot.chosen["bootargs"], text_bytes("old") + bytes{0});
    }
    for (const bytes& secure_boot : {bytes{1}, bytes{0, 0}}) {
        road boot;
        boot.add_every_device();
        boot.variables = {{u"SecureBoot", {secure_boot}}};
        boot.publish(EFI_DTB_TABLE_GUID, noise(100));
        ASSERT_EQ(boot.run(), EFI_SUCCESS);
        EXPECT_THAT(
            boot.console(),
            HasSubstr(
                "EFI stub: ERROR: Ignoring DTB from command line.\n"
                "EFI stub: ERROR: Invalid header detected on UEFI supplied FDT, ignoring ...\n"
                "EFI stub: Generating empty DTB\n"));
        EXPECT_EQ(boot.count("OpenVolume"), 0U);
    }
}

TEST(UefiRoad, TheRamDiskLiesWithin512MiBOfTheKernel) {
    const std::pair<uint32_t, uint32_t> rows[] = {{0x80200000, 0x9FFFF000},
                                                  {0xE0000000, 0xFFFFF000}};
    for (const auto& [kernel_base, expected] : rows) {
        road boot;
        boot.regions = {free_region(kernel_base, 1024 * MiB), free_region(fake_ram, 4 * MiB)};
        boot.initrd = bytes{1};
        boot.fail("AllocatePages", EFI_OUT_OF_RESOURCES, 3);  // the tree would get no real memory
        uint64_t highest_block = 0;
        boot.on_call = [&](const std::string& service) {
            highest_block = service == "LoadFile" ? boot.pages.rbegin()->first : highest_block;
        };
        boot.run();
        EXPECT_EQ(highest_block, expected);
    }
}

TEST(UefiRoad, TheRuntimeAddressesTellWhatTheFirmwareWasGiven) {
    using addresses = std::vector<uint64_t>;
    const addresses physical = {0x50003000, 0x50200000, 0x60000000};
    const std::tuple<const char16_t*, std::optional<uint32_t>, const char*, addresses, bool>
        rows[] = {
            {u"", {}, "", {0x20003000, 0x20200000, 0x20400000}, true},
            {u"efi=novamap", {}, "", physical, false},
            {u"", 0x3F7F, "", physical, false},  // the firmware lacks SetVirtualAddressMap
            {u"", {}, "SetVirtualAddressMap", {0, 0, 0}, false},
        };
    for (const auto& [options, services, failing_service, expected, given] : rows) {
        road boot;
        if (services) {
            boot.publish(EFI_RT_PROPERTIES_TABLE_GUID, bytes(4, 0) + little_endian(*services, 4));
        }
        boot.descriptor_stride = 56;
        boot.regions_added_at_exit = {runtime_region(0x60000000, 1)};
        boot.set_load_options(options);
        boot.fail(failing_service);
        ASSERT_EQ(boot.run(), EFI_SUCCESS);
        EXPECT_EQ(boot.virtual_addresses(boot.final_map()), expected);
        EXPECT_EQ(boot.virtual_map.has_value(), given);
        EXPECT_EQ(boot.count("ExitBootServices"), 2U);
    }
}

using preparation = std::function<void(road&)>;

preparation failing(const char* service, int occurrence, EFI_STATUS status = EFI_DEVICE_ERROR) {
    return [=](road& boot) { boot.fail(service, status, occurrence); };
}

preparation with_tree_file(const bytes& content) {
    return [=](road& boot) {
        boot.set_load_options(u"dtb=tree");
        boot.files[u"tree"] = {content};
    };
}

std::string errors(const std::vector<std::string>& messages) {
    std::string text;
    for (const std::string& message : messages) {
        text += "EFI stub: ERROR: " + message + "\n";
    }
    return text;
}

TEST(UefiRoad, AFatalFailureReturnsWithItsMessagesAndFreesEverything) {
    const std::string no_kernel = "Unable to allocate memory for uncompressed kernel.";
    const std::string no_tree = "Unable to construct new device tree.";
    const std::string no_exit = "Failed to update FDT and exit boot services";
    const bytes filler = compile_tree("filler = [" + std::string(2 * (2 * MiB - 150), '0') + "];");
    bytes endless_reservations = board_tree();
    fdt_set_off_mem_rsvmap(endless_reservations.data(), (board_tree().size() - 8) & ~7U);
    const std::tuple<preparation, EFI_STATUS, std::vector<std::string>> rows[] = {
        {failing("AllocatePool", 1), EFI_DEVICE_ERROR, {"allocate_pool() failed"}},
        {failing("InstallConfigurationTable", 1),
         EFI_DEVICE_ERROR,
         {"install_configuration_table() failed"}},
        {[](road& boot) { boot.id_mmfr0 = 3; },
         EFI_UNSUPPORTED,
         {"This LPAE kernel is not supported by your CPU"}},
        {failing("HandleProtocol", 1), EFI_DEVICE_ERROR, {"Failed to get loaded image protocol"}},
        {failing("AllocatePool", 2),
         EFI_OUT_OF_RESOURCES,
         {"getting command line via LOADED_IMAGE_PROTOCOL"}},
        {failing("AllocatePool", 3), EFI_DEVICE_ERROR, {"Failed to parse options"}},
        {failing("AllocatePages", 1), EFI_NOT_FOUND, {no_kernel, "Failed to relocate kernel"}},
        {[](road& boot) { boot.set_kernel_size(32 * MiB - 0x4FFF); },
         EFI_OUT_OF_RESOURCES,
         {no_kernel, "Failed to relocate kernel"}},
        {[](road& boot) { boot.set_load_options(u"dtb=x"); },
         EFI_UNSUPPORTED,
         {"Failed to handle fs_proto", "Failed to load device tree!"}},
        {failing("GetMemoryMap", 2),
         EFI_DEVICE_ERROR,
         {"Unable to retrieve UEFI memory map.", no_exit}},
        {failing("AllocatePages", 2),
         EFI_LOAD_ERROR,
         {"Unable to allocate memory for new device tree.", no_exit}},
        {with_tree_file(noise(100)),
         EFI_LOAD_ERROR,
         {"Device Tree header not valid!", no_tree, no_exit}},
        {with_tree_file(slice(board_tree(), 0, 100)),
         EFI_LOAD_ERROR,
         {"Truncated device tree! foo!", no_tree, no_exit}},
        {with_tree_file(filler), EFI_LOAD_ERROR, {no_tree, no_exit}},
        {with_tree_file(with_first_property_length(board_tree(), -12)),
         EFI_LOAD_ERROR,
         {no_tree, no_exit}},
        {with_tree_file(endless_reservations), EFI_LOAD_ERROR, {no_tree, no_exit}},
        {failing("GetMemoryMap", 3), EFI_LOAD_ERROR, {"Exit boot services failed.", no_exit}},
    };
    for (const auto& [prepare, status, messages] : rows) {
        road boot;
        prepare(boot);
        EXPECT_EQ(boot.run(), status) << messages[0];
        EXPECT_THAT(boot.console(), EndsWith(errors(messages)));
        EXPECT_EQ(boot.leaks(), "") << messages[0];
    }

    road boot;
    ++boot.system_table.Hdr.Signature;
    EXPECT_EQ(boot.run(), EFI_INVALID_PARAMETER);
    EXPECT_TRUE(boot.calls.empty());
}

TEST(UefiRoad, OtherFailuresAreReportedAndTheBootGoesOn) {
    const char* no_initrd = "Failed to load initrd!";
    const std::pair<preparation, const char*> rows[] = {
        {failing("AllocatePages", 2, EFI_NOT_FOUND), no_initrd},
        {failing("LocateDevicePath", 1), no_initrd},
        {failing("LoadFile", 2), no_initrd},
        {[](road& boot) { boot.initrd = bytes{}; }, no_initrd},
        {failing("AllocatePool", 5), "Unable to allocate memory for event log"},
        {failing("AllocatePool", 6), "Failed to allocate memreserve entry!"},
        {failing("InstallConfigurationTable", 3), "Failed to install memreserve config table!"},
    };
    for (const auto& [prepare, message] : rows) {
        road boot;
        boot.set_load_options(u"quiet");
        boot.initrd = noise(100);
        boot.event_logs[2] = {boot.place({}), 0};
        prepare(boot);
        ASSERT_EQ(boot.run(), EFI_SUCCESS) << message;
        EXPECT_THAT(boot.console(), EndsWith("MMU enabled\n" + errors({message})));
        EXPECT_EQ(boot.chosen.contains("kovra,initrd-start"), message != no_initrd);
        EXPECT_EQ(boot.pages.size(), message != no_initrd ? 3U : 2U);
    }
}

TEST(UefiRoad, AfterAFailedExitNothingIsPrintedAndTheScreenStaysPublished) {
    const std::pair<preparation, size_t> rows[] = {
        {failing("ExitBootServices", 0), 1},
        {failing("ExitBootServices", 0, EFI_INVALID_PARAMETER), 2},
        {[](road& boot) { boot.regions_added_at_exit.resize(40, runtime_region(0x1000, 1)); }, 1},
    };
    for (const auto& [prepare, attempts] : rows) {
        road boot;
        boot.add_every_device();
        prepare(boot);
        EXPECT_EQ(boot.run(), EFI_LOAD_ERROR);
        EXPECT_EQ(boot.count("ExitBootServices"), attempts);
        EXPECT_THAT(boot.console(), Not(HasSubstr("ERROR")));
        EXPECT_EQ(boot.table_bytes(KOVRA_EFI_SCREEN_INFO_TABLE_GUID).size(), 64U);
        EXPECT_EQ(boot.leaks(), "");
    }
}

TEST(UefiRoad, RuntimeRegionsThatOutgrowTheSnapshotFailTheExit) {
    road boot;
    boot.on_call = [&](const std::string& service) {
        if (service == "GetMemoryMap" && boot.count(service) == 3) {
            boot.regions.resize(28, runtime_region(0x1000, 1));  // 27 of them; 26 fit
        }
    };
    EXPECT_EQ(boot.run(), EFI_LOAD_ERROR);
    EXPECT_THAT(boot.console(), HasSubstr(errors({"Exit boot services failed."})));
    EXPECT_EQ(boot.leaks(), "");
}

// The roads that fail anyway bring the calls of the clean-up into the sweep.
const struct sweep {
    const char* name;
    preparation prepare;
    EFI_STATUS undisturbed;
} sweeps[] = {
    {"full_road", [](road& boot) { boot.add_every_device(); }, EFI_SUCCESS},
    {"mode_list", [](road& boot) { boot.add_every_device(u"video=efifb:list"); }, EFI_SUCCESS},
    {"missing_file", [](road& boot) { boot.add_every_device(u"dtb=missing"); }, EFI_NOT_FOUND},
    {"no_lpae", [](road& boot) { boot.id_mmfr0 = 3; }, EFI_UNSUPPORTED},
    {"refused_exit",
     [](road& boot) {
         boot.add_every_device();
         boot.fail("ExitBootServices", EFI_INVALID_PARAMETER);
     },
     EFI_LOAD_ERROR},
};

// The fake itself objects to a second free, a late use, a freed table and a forbidden service.
TEST_EACH(EveryCallFailsOnce, AndTheRoadHandsOffOrReturnsCleanly, sweeps) {
    std::vector<std::string> calls;
    {
        road boot;
        GetParam().prepare(boot);
        ASSERT_EQ(boot.run(), GetParam().undisturbed);
        calls = boot.calls;
    }
    for (const EFI_STATUS status : {EFI_DEVICE_ERROR, EFI_NOT_FOUND, EFI_OUT_OF_RESOURCES,
                                    EFI_INVALID_PARAMETER, EFI_UNSUPPORTED}) {
        for (size_t index = 0; index < calls.size(); ++index) {
            SCOPED_TRACE("call " + std::to_string(index) + ", " + calls[index] + ", " +
                         hex(status));
            road boot;
            GetParam().prepare(boot);
            boot.fail_call(index, status);
            EFI_STATUS result = EFI_SUCCESS;
            ASSERT_NO_THROW(result = boot.run());
            ASSERT_EQ(result == EFI_SUCCESS ? "" : boot.leaks(), "");
        }
    }
}

}  // namespace
