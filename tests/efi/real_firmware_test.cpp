// The real image as an EFI application, on EDK II and on U-Boot.
#include <filesystem>
#include <thread>

#include "efi/cpu_state.h"
#include "efi/memreserve.h"
#include "efi/random_seed.h"
#include "efi/screen_info.h"
#include "efi/tpm_event_log.h"
#include "efi/uefi/runtime_services.h"
#include "lib/device_tree.h"
#include "tests/emulator/qemu.h"
#include "tests/support/rows.h"
#include "tests/support/tree.h"

namespace {

using testing::HasSubstr;
using testing::Not;

const boot_image& image() {
    static const boot_image built = make_image(test_kernel(MiB + 1));
    return built;
}

std::string variable_store() {
    const std::string path = scratch_path("variables.fd");
    std::filesystem::copy("/usr/share/AAVMF/AAVMF32_VARS.fd", path,
                          std::filesystem::copy_options::skip_existing);
    return path;
}

qemu_machine edk2(const std::string& image_path, const std::string& options) {
    qemu_machine machine = virt_machine();
    machine.arguments = {
        "-drive",  "if=pflash,format=raw,readonly=on,file=/usr/share/AAVMF/AAVMF32_CODE.fd",
        "-drive",  "if=pflash,format=raw,file=" + variable_store(),
        "-kernel", image_path,
        "-append", options};
    return machine;
}

// The image is on a FAT volume, together with whatever else is in the scratch folder "volume".
qemu_machine u_boot(const std::string& options, bool hyp_mode = false) {
    scratch_file("volume/EFI/BOOT/BOOTARM.EFI", image().file);
    qemu_machine machine = virt_machine(hyp_mode);
    machine.arguments = {"-bios", u_boot_path, "-drive",
                         "if=virtio,format=raw,readonly=on,file=fat:" + scratch_path("volume")};
    machine.dialogue = {{"stop autoboot", "\n"},
                        {"=> ", "setenv bootargs '" + options + "'; run bootcmd_virtio0\n"}};
    return machine;
}

struct tpm {
    tpm() {
        for (int tries = 0; !std::filesystem::exists(socket) && tries < 3000; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    const std::string socket =
        std::filesystem::relative(scratch_path("tpm/socket"));  // must be short
    const child_process swtpm{{"swtpm", "socket", "--tpm2", "--terminate", "--tpmstate",
                               "dir=" + scratch_path("tpm/"), "--ctrl",
                               "type=unixio,path=" + socket}};
    const command arguments = {"-chardev", "socket,id=tpm,path=" + socket,
                               "-tpmdev",  "emulator,id=tpm,chardev=tpm",
                               "-device",  "tpm-tis-device,tpmdev=tpm"};
};

// A boot that reached the kernel, and all that the kernel can reach from r2.
struct kernel_view {
    explicit kernel_view(const qemu_machine& machine) : run(run_qemu(machine)) {
        const uint32_t destination = run.report.at("address");
        const uint32_t address = run.report.at("r2");
        EXPECT_EQ(destination % (2 * MiB), 0x8000U);
        check_kernel_entry(run, image().kernel,
                           {destination, UINT32_MAX, address, machine.starts_in_hyp_mode});
        tree = run.memory(address, fdt_totalsize(run.memory(address, 8).data()));
        chosen = properties_of(tree.data(), "/chosen");
        const bytes map = run.memory(number("uefi-mmap-start", 8), number("uefi-mmap-size", 4));
        for (size_t offset = 0; offset < map.size(); offset += number("uefi-mmap-desc-size", 4)) {
            regions.push_back(value_at<EFI_MEMORY_DESCRIPTOR>(map, offset));
        }
    }

    uint64_t number(const std::string& name, size_t size) const {
        return number_in(chosen.at("kovra," + name), size);
    }

    std::string bootargs() const {
        return reinterpret_cast<const char*>(chosen.at("bootargs").data());
    }

    uint32_t type_of_memory(uint64_t start, uint64_t size) const {
        for (const EFI_MEMORY_DESCRIPTOR& region : regions) {
            if (region.PhysicalStart <= start &&
                start + size <= region.PhysicalStart + region.NumberOfPages * EFI_PAGE_SIZE) {
                return region.Type;
            }
        }
        return UINT32_MAX;
    }

    // SetVirtualAddressMap converts the pointers in the system table.
    uint64_t physical(uint32_t address) const {
        for (const EFI_MEMORY_DESCRIPTOR& region : regions) {
            if ((region.Attribute & EFI_MEMORY_RUNTIME) != 0 &&
                address - region.VirtualStart < region.NumberOfPages * EFI_PAGE_SIZE) {
                return address - region.VirtualStart + region.PhysicalStart;
            }
        }
        throw std::runtime_error("no runtime region has the virtual address " + hex(address));
    }

    bytes table(const EFI_GUID& guid, size_t size) const {
        const bytes system_table = run.memory(number("uefi-system-table", 8), 72);
        EXPECT_EQ(slice(system_table, 0, 8), text_bytes("IBI SYST"));
        const uint64_t entries = physical(value_at<uint32_t>(system_table, 68));
        for (uint32_t i = 0; i < value_at<uint32_t>(system_table, 64); ++i) {
            const bytes entry = run.memory(entries + 20 * i, 20);
            if (slice(entry, 0, 16) == bytes_at(&guid, 16)) {
                return run.memory(value_at<uint32_t>(entry, 16), size);
            }
        }
        throw std::runtime_error("no table " + hex(guid.Data1) + "\n" + run.transcript);
    }

    template <typename Record>
    Record table(const EFI_GUID& guid) const {
        return value_at<Record>(table(guid, sizeof(Record)), 0);
    }

    qemu_run run;
    bytes tree;
    std::map<std::string, bytes> chosen;
    std::vector<EFI_MEMORY_DESCRIPTOR> regions;
};

void check_memory_map(const kernel_view& view, uint32_t descriptor_size) {
    EXPECT_EQ(view.number("uefi-mmap-desc-size", 4), descriptor_size);
    EXPECT_EQ(view.number("uefi-mmap-desc-ver", 4), 1U);
    EXPECT_EQ(view.type_of_memory(view.run.report.at("address") - 0x5000, 32 * MiB), EfiLoaderData);
    EXPECT_EQ(view.type_of_memory(view.run.report.at("r2"), 2 * MiB), EfiLoaderData);
    uint64_t free_from = 0x20000000;
    for (const EFI_MEMORY_DESCRIPTOR& region : view.regions) {
        if ((region.Attribute & EFI_MEMORY_RUNTIME) != 0) {
            EXPECT_LT(region.VirtualStart - free_from, 2 * MiB);
            EXPECT_EQ(region.VirtualStart % 0x10000, region.PhysicalStart % 0x10000);
            free_from = region.VirtualStart + region.NumberOfPages * EFI_PAGE_SIZE;
        }
    }
    EXPECT_GT(free_from, 0x20000000U);
}

// The entries must fill the copy exactly, and one of them must be the measurement of our image.
void check_event_log(const kernel_view& view) {
    constexpr uint32_t application_event = 0x80000003;
    const auto record = view.table<tpm_event_log_record>(KOVRA_EFI_TPM_EVENT_LOG_GUID);
    const bytes log =
        slice(view.table(KOVRA_EFI_TPM_EVENT_LOG_GUID, 9 + record.log_size), 9, record.log_size);
    EXPECT_EQ(record.log_format, 2);
    EXPECT_EQ(slice(log, 32, 15), text_bytes("Spec ID Event03"));
    size_t event_size_offset = 12;
    for (uint32_t i = 0; i < value_at<uint32_t>(log, 56); ++i) {
        event_size_offset += 2 + value_at<uint16_t>(log, 62 + 4 * i);
    }
    size_t measured_size = 0;
    size_t entry = 32 + value_at<uint32_t>(log, 28);
    for (; entry < log.size();
         entry += event_size_offset + 4 + value_at<uint32_t>(log, entry + event_size_offset)) {
        if (value_at<uint32_t>(log, entry + 4) == application_event) {
            measured_size = value_at<uint32_t>(log, entry + event_size_offset + 12);
        }
    }
    EXPECT_EQ(entry, log.size());
    EXPECT_EQ(measured_size, image().file.size());
}

void check_common_tables(const kernel_view& view, uint32_t mode) {
    const auto state = view.table<cpu_state_record>(KOVRA_EFI_CPU_STATE_TABLE_GUID);
    EXPECT_EQ(state.entry_cpsr & 0x1F, mode);
    EXPECT_EQ(state.exit_cpsr & 0x1F, mode);
    EXPECT_EQ(state.entry_sctlr & 0x5, 0x5U);
    constexpr uint32_t cp15_barriers = 0x20;
    EXPECT_EQ((state.exit_sctlr & ~0x5U) | cp15_barriers, view.run.report.at("control"));
    EXPECT_EQ(view.table(KOVRA_EFI_MEMRESERVE_TABLE_GUID, 16), bytes(16, 0));

    const bytes seed = view.table(KOVRA_EFI_RANDOM_SEED_TABLE_GUID, 36);
    EXPECT_EQ(seed, little_endian(32, 4) + bytes(32, 0x5E));

    check_event_log(view);
}

// So that the seed can be recognised.
command predictable_rng() {
    return {"-object", "rng-random,id=rng,filename=" + scratch_file("entropy", bytes(MiB, 0x5E)),
            "-device", "virtio-rng-pci,rng=rng"};
}

TEST(Edk2, HandsTheKernelAllThatItKnows) {
    const tpm tpm;
    const bytes initrd = noise(100'001);
    qemu_machine machine = edk2(image().path, "a=\"b c\" efi=debug video=efifb:1024x768-bgr");
    machine.arguments = machine.arguments + tpm.arguments + predictable_rng() +
                        command{"-device", "ramfb", "-initrd", scratch_file("initrd", initrd)};
    const kernel_view view(machine);
    SCOPED_TRACE(view.run.transcript);

    EXPECT_THAT(view.run.console, HasSubstr("EFI stub: DEBUG: image addr == 0x40008000"));
    EXPECT_THAT(view.bootargs(),
                testing::StartsWith("a=\"b c\" efi=debug video=efifb:1024x768-bgr"));
    EXPECT_EQ(properties_of(view.tree.data(), "/psci").count("method"), 1U)
        << "the board's own tree";
    const uint64_t start = view.number("initrd-start", 8);
    EXPECT_TRUE(view.run.memory(start, view.number("initrd-end", 8) - start) == initrd);
    EXPECT_EQ(view.type_of_memory(start, initrd.size()), EfiLoaderData);
    check_memory_map(view, 48);
    check_common_tables(view, 0x13);

    const auto screen = view.table<screen_info_record>(KOVRA_EFI_SCREEN_INFO_TABLE_GUID);
    EXPECT_EQ(std::vector<uint32_t>({screen.video_type, screen.fb_width, screen.fb_height,
                                     screen.fb_depth, screen.fb_line_length, screen.red_position,
                                     screen.capability_flags}),
              std::vector<uint32_t>({0x70, 1024, 768, 32, 4096, 16, 1}));
    constexpr uint32_t reserved_memory = 0;
    EXPECT_EQ(view.type_of_memory(screen.fb_base_low, screen.fb_size), reserved_memory);
}

TEST(Edk2, QuietNoinitrdNovamapAndTheModeListAct) {
    qemu_machine machine = edk2(image().path, "quiet noinitrd efi=novamap video=efifb:list");
    machine.arguments = machine.arguments +
                        command{"-device", "ramfb", "-initrd", scratch_file("initrd", noise(9))};
    machine.dialogue = {{"Press any key", " "}};
    const kernel_view view(machine);
    SCOPED_TRACE(view.run.transcript);
    EXPECT_THAT(view.run.console, HasSubstr("* : Resolution 800x600-bgr\n"));
    EXPECT_THAT(view.run.console, Not(testing::ContainsRegex("Booting Kovra|Exiting|ERROR")));
    EXPECT_FALSE(view.chosen.contains("kovra,initrd-start"));
    EXPECT_EQ(view.physical(view.number("uefi-system-table", 8)),
              view.number("uefi-system-table", 8));
}

TEST(Edk2, StopsBusMasteringAtTheBridgeOnRequest) {
    for (const bool requested : {false, true}) {
        qemu_machine machine = edk2(image().path, requested ? "efi=disable_early_pci_dma" : "");
        machine.arguments =
            machine.arguments + command{"-device", "pci-bridge,id=bridge,chassis_nr=1",
                                        "-device", "virtio-rng-pci,bus=bridge,addr=1",
                                        "-trace",  "pci_cfg_write"};
        const kernel_view view(machine);
        const std::string& trace = view.run.console;
        const std::string command_write = "pci-bridge 00:01.0 @0x4 <- ";
        ASSERT_THAT(trace, HasSubstr(command_write));
        const auto last_command = std::stoul(
            trace.substr(trace.rfind(command_write) + command_write.size()), nullptr, 16);
        EXPECT_EQ(last_command & 0x6, requested ? 0x2U : 0x6U) << view.run.transcript;
    }
}

// Appends an authenticated variable to a store that EDK II has formatted.
void enrol(const std::u16string& name, const EFI_GUID& vendor, const bytes& certificate) {
    constexpr EFI_GUID EFI_CERT_X509_GUID = make_guid("A5C059A1-94E4-4AA7-87B5-AB155C2BF072");
    constexpr size_t first_variable = 100, header_size = 60;
    const bytes signature = bytes(16, 1) + certificate;  // behind its owner
    const bytes list = bytes_at(&EFI_CERT_X509_GUID, 16) + little_endian(28 + signature.size(), 8) +
                       little_endian(signature.size(), 4) + signature;
    const bytes wide_name = bytes_at(name.c_str(), 2 * name.size() + 2);
    const bytes variable = bytes{0xAA, 0x55, 0x3F, 0} + little_endian(0x27, 4) + bytes(28, 0) +
                           little_endian(wide_name.size(), 4) + little_endian(list.size(), 4) +
                           bytes_at(&vendor, 16) + wide_name + list;

    bytes store = read_file(variable_store());
    size_t end = first_variable;
    while (value_at<uint16_t>(store, end) == 0x55AA) {
        end +=
            header_size + value_at<uint32_t>(store, end + 36) + value_at<uint32_t>(store, end + 40);
        end += -end % 4;
    }
    std::ranges::copy(variable, &store[end]);
    write_file(variable_store(), store);
}

TEST(Edk2, UnderSecureBootStartsOnlyTheSignedImageAndIgnoresTreeFiles) {
    const std::string key = scratch_path("key.pem"), certificate = scratch_path("certificate.pem");
    const std::string signed_image = scratch_path("signed.efi");
    run_checked({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=test",
                 "-keyout", key, "-out", certificate});
    run_checked(
        {"openssl", "x509", "-in", certificate, "-outform", "der", "-out", scratch_path("der")});
    EXPECT_THAT(run_checked({"sbsign", "--key", key, "--cert", certificate, "--output",
                             signed_image, image().path}),
                Not(HasSubstr("warning")));
    run_checked({"sbverify", "--cert", certificate, signed_image});

    run_qemu(edk2(image().path, ""));  // formats the store
    constexpr EFI_GUID EFI_IMAGE_SECURITY_DATABASE_GUID =
        make_guid("D719B2CB-3D3A-4596-A3BC-DAD00E67656F");
    enrol(u"PK", EFI_GLOBAL_VARIABLE, read_file(scratch_path("der")));
    enrol(u"db", EFI_IMAGE_SECURITY_DATABASE_GUID, read_file(scratch_path("der")));

    EXPECT_THAT(kernel_view(edk2(signed_image, "dtb=missing")).run.console,
                HasSubstr("EFI stub: UEFI Secure Boot is enabled.\n"
                          "EFI stub: ERROR: Ignoring DTB from command line.\n"
                          "EFI stub: Using DTB from configuration table\n"));

    qemu_machine unsigned_boot = edk2(image().path, "");
    unsigned_boot.last_words = "BdsDxe: ";  // the firmware turns to its own boot options
    EXPECT_THAT(run_qemu(unsigned_boot).console, Not(HasSubstr("EFI stub")));
}

TEST(Edk2, GetsControlBackFromAnOversizedKernel) {
    qemu_machine machine = edk2(make_image(test_kernel() + bytes(32 * MiB - 0x5000)).path, "");
    machine.last_words = "BdsDxe: ";
    EXPECT_THAT(run_qemu(machine).console,
                HasSubstr("EFI stub: ERROR: Unable to allocate memory for uncompressed kernel.\n"
                          "EFI stub: ERROR: Failed to relocate kernel\n"));
}

const struct mode_row {
    const char* name;
    uint32_t mode;
} modes[] = {{"SVC", 0x13}, {"HYP", 0x1A}};

TEST_EACH(UBootUefi, HandsTheKernelAllThatItKnows, modes) {
    const tpm tpm;
    const std::string options = "root=/dev/vda rw";
    qemu_machine machine = u_boot(options, GetParam().mode == 0x1A);
    machine.arguments = machine.arguments + tpm.arguments + predictable_rng();
    const kernel_view view(machine);
    SCOPED_TRACE(view.run.transcript);

    EXPECT_THAT(view.run.console, HasSubstr(std::string("Entering in ") + GetParam().name +
                                            " mode with MMU enabled"));
    EXPECT_EQ(view.bootargs(), options);
    EXPECT_EQ(properties_of(view.tree.data(), "/psci").count("method"), 1U)
        << "the board's own tree";
    check_memory_map(view, 40);
    check_common_tables(view, GetParam().mode);
}

TEST(TreeFile, IsReadFromTheImagesVolume) {
    scratch_file("volume/boards/board.dtb", compile_tree("model = \"from a file\";"));
    const kernel_view view(u_boot("dtb=/boards/board.dtb"));
    EXPECT_EQ(properties_of(view.tree.data(), "/")["model"], text_bytes("from a file") + bytes{0});
}

TEST(TreeFile, ThatIsMissingOrAFolderReturnsItsStatusToTheFirmware) {
    const std::tuple<const char*, std::string, std::string> rows[] = {
        {"dtb=boards/missing.dtb", "Failed to open file: boards\\missing.dtb", "14"},
        {"dtb=EFI", "Failed to read file", "2"},
    };
    for (const auto& [options, message, status] : rows) {
        qemu_machine machine = u_boot(options);
        machine.last_words = "Application failed, r = " + status + "\n";
        EXPECT_THAT(run_qemu(machine).console,
                    HasSubstr("EFI stub: ERROR: " + message +
                              "\nEFI stub: ERROR: Failed to load device tree!\n"));
    }
}

}  // namespace
