// The real image in QEMU, started as a boot loader starts it.
#include "tests/emulator/qemu.h"
#include "tests/support/rows.h"
#include "tests/support/tree.h"
#include "tests/support/xz_streams.h"

namespace {

constexpr uint32_t machine_number = 0x8E0;
constexpr uint32_t svc_with_interrupts = 0x13;
constexpr uint32_t user_mode = 0x10;
constexpr uint32_t fiq_mode = 0xD1;

// Offsets from the start of the machine's RAM.
constexpr uint32_t boot_data_offset = 500 * MiB;
constexpr uint32_t starter_offset = 501 * MiB;

struct placement {
    uint32_t image_offset;
    uint32_t kernel_offset = 0x8000;
    bytes boot_data = {};
    uint32_t boot_data_misalignment = 0;
    uint32_t control_byte = 0;
};

void check_boot(qemu_machine machine, const boot_image& image, const placement& where) {
    const uint32_t ram = machine.ram_start;
    uint32_t boot_data = 0;
    if (!where.boot_data.empty()) {
        boot_data = ram + boot_data_offset + where.boot_data_misalignment;
        machine.load(where.boot_data, boot_data);
    }
    machine.load(image.file, ram + where.image_offset);
    machine.start(where.control_byte == user_mode ? 0 : ram + starter_offset,
                  ram + where.image_offset, 0xBAD, machine_number, boot_data, where.control_byte);
    const qemu_run run = run_qemu(machine);
    check_kernel_entry(
        run, image.kernel,
        {ram + where.kernel_offset, machine_number, boot_data, machine.starts_in_hyp_mode});
    EXPECT_EQ(
        run.memory(ram + boot_data_offset + where.boot_data_misalignment, where.boot_data.size()),
        where.boot_data);
}

const struct processor_row {
    const char* name;
    const char* cpu;
} processors[] = {
    {"sa1110", "sa1110"},         {"ti925t", "ti925t"},       {"pxa270", "pxa270"},
    {"arm926", "arm926"},         {"arm946", "arm946"},       {"arm1136", "arm1136"},
    {"arm1176", "arm1176"},       {"cortex_r5", "cortex-r5"}, {"cortex_a8", "cortex-a8"},
    {"cortex_a15", "cortex-a15"},
};

TEST_EACH(Processor, EntersTheKernelFromEveryKindOfPlacement, processors) {
    const boot_image image = make_image(test_kernel(300 * KiB + 1));
    const bytes tree = tree_with_ram(2 * MiB, 64 * MiB);
    const bytes tagged_list = little_endian(2, 4) + little_endian(0x54410001, 4) + bytes(8, 0);
    const uint32_t moved = 2 * MiB + 0x8000;
    const std::pair<const char*, placement> rows[] = {
        {"clear of the kernel, tagged list", {32 * MiB, 0x8000, tagged_list}},
        {"RAM at an odd multiple of 128 MiB, no tree", {160 * MiB, 128 * MiB + 0x8000}},
        {"address 0, deferred caches, relocation", {0}},
        {"relocation with caches on, 4 modulo 8", {0x10004}},
        {"RAM from the tree, deferred caches", {MiB, moved, tree}},
        {"address 0 without relocation", {0, moved, tree}},
        {"outside the cacheable window", {400 * MiB + 4, moved, tree}},
        {"outside it, across a section boundary", {400 * MiB - 0x1100, moved, tree}},
        {"tree not 8-byte aligned", {MiB, 0x8000, tree, 4}},
        {"tree that does not advance", {MiB, 0x8000, with_first_property_length(tree, -12)}},
        {"interrupts enabled", {MiB, 0x8000, {}, 0, svc_with_interrupts}},
        {"FIQ mode", {MiB, moved, tree, 0, fiq_mode}},
        {"user mode", {MiB, moved, tree, 0, user_mode}},
    };
    for (const auto& [name, where] : rows) {
        SCOPED_TRACE(name);
        check_boot(bare_machine(GetParam().cpu), image, where);
    }
}

const struct mode_row {
    const char* name;
    bool hyp_mode;
} start_modes[] = {{"svc", false}, {"hyp", true}};

// Just past placement_done, the copy lands as close to the code that makes it as it ever can.
TEST_EACH(KernelEnd, MayLieAnywhereAroundTheRunningCode, start_modes) {
    constexpr uint32_t image_offset = 2 * MiB + 0x10000;
    const bytes tree = tree_with_ram(virt_ram + 2 * MiB, MiB);
    const uint32_t exact = 0x8000 + make_image(test_kernel()).offset_of("placement_done");
    for (const uint32_t size : {exact, exact + 1, exact | 0xFF, exact + 0x800, exact + 0x10000}) {
        SCOPED_TRACE(size);
        check_boot(virt_machine(GetParam().hyp_mode), make_image(test_kernel(size)),
                   {image_offset, 2 * MiB + 0x8000, tree});
    }
}

TEST_EACH(UBoot, StartsTheImage, start_modes) {
    const boot_image image = make_image(test_kernel(MiB));
    qemu_machine machine = virt_machine(GetParam().hyp_mode);
    machine.arguments = {"-bios", u_boot_path, "-kernel", image.path, "-append", "from u-boot"};
    const qemu_run run = run_qemu(machine);
    const uint32_t tree = run.report.at("r2");
    check_kernel_entry(run, image.kernel, {virt_ram + 0x8000, 0, tree, GetParam().hyp_mode});
    EXPECT_EQ(properties_of(run.memory(tree, 2 * MiB).data(), "/chosen")["bootargs"],
              text_bytes("from u-boot") + bytes{0});
}

// Real firmware always leaves the MMU on.
TEST_EACH(ReentryWithTheMmuOff, TurnsTheCachesOnAndEntersTheKernel, start_modes) {
    const boot_image image = make_image(test_kernel(300 * KiB));
    constexpr uint32_t load = virt_ram + 400 * MiB;
    constexpr uint32_t destination = virt_ram + 6 * MiB + 0x8000;
    constexpr uint32_t tree = virt_ram + boot_data_offset;
    qemu_machine machine = virt_machine(GetParam().hyp_mode);
    machine.load(image.file, load);
    machine.start(virt_ram + starter_offset, load + image.offset_of("uefi_reentry"), destination,
                  tree, 1000);
    const qemu_run run = run_qemu(machine);
    check_kernel_entry(run, image.kernel, {destination, UINT32_MAX, tree, GetParam().hyp_mode});
    EXPECT_EQ(run.memory(destination - 0x4000, 4), little_endian(0xC12, 4)) << "the page table";
}

TEST(LargeKernel, ArrivesIntactAfterARelocation) {
    check_boot(virt_machine(), make_image(test_kernel(21'578'428)), {4 * MiB});
}

TEST(RealImage, DecodesTheStreamsThatThePortableDecoderDoes) {
    for (const auto& [name, stream, content] : accepted_streams(test_kernel())) {
        SCOPED_TRACE(name);
        if (!content.empty()) {
            check_boot(bare_machine("sa1110"), link_image(stream, content), {32 * MiB});
        }
    }
}

}  // namespace
