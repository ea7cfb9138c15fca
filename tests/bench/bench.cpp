// Counts guest instructions, which no load on the host disturbs, and fails when a target is missed.
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "tests/bench/peer.h"
#include "tests/emulator/qemu.h"

namespace {

constexpr double instructions_per_tick = 16;
constexpr uint32_t load_address = virt_ram + 64 * MiB;
constexpr uint32_t starter_address = virt_ram + 500 * MiB;
constexpr uint8_t paint = 0xA5;

qemu_machine counting_machine() {
    qemu_machine machine = virt_machine();
    machine.arguments = {"-icount", "shift=0,sleep=off"};
    return machine;
}

double instructions_per_byte(const qemu_run& run, const bytes& kernel) {
    return run.report.at("ticks") * instructions_per_tick / static_cast<double>(kernel.size());
}

struct measurement {
    double per_byte;
    double stack_used;
    double heap_used;
};

// From reset to the kernel's first instruction. The board's own tree lies at the start of its RAM.
measurement boot(const boot_image& image, uint32_t boot_data = 0) {
    const uint32_t stack = load_address + image.offset_of("loader_stack");
    const uint32_t heap = load_address + image.offset_of("loader_heap");
    const uint32_t heap_end = load_address + image.offset_of("loader_heap_end");
    qemu_machine machine = counting_machine();
    machine.load(image.file, load_address);
    machine.load(bytes(heap_end - stack, paint), stack);
    machine.start(starter_address, load_address, 0, 0, boot_data);
    const qemu_run run = run_qemu(machine);
    check_kernel_entry(run, image.kernel, {virt_ram + 0x8000, 0, boot_data});

    const auto is_used = [](uint8_t byte) { return byte != paint; };
    const bytes stack_bytes = run.memory(stack, heap - stack);
    const bytes heap_bytes = run.memory(heap, heap_end - heap);
    return {
        instructions_per_byte(run, image.kernel),
        static_cast<double>(stack_bytes.end() - std::ranges::find_if(stack_bytes, is_used)),
        static_cast<double>(heap_bytes.rend() -
                            std::find_if(heap_bytes.rbegin(), heap_bytes.rend(), is_used)),
    };
}

double peer_per_byte(const boot_image& image) {
    const uint32_t start = image.offset_of("payload");
    const bytes stream = slice(image.file, start, image.offset_of("size_word") - start);
    qemu_machine machine = counting_machine();
    machine.load(read_file("build/arm/tests/bench/peer.bin"), PEER_CODE);
    machine.load(stream, PEER_STREAM);
    machine.start(starter_address, PEER_CODE, stream.size(), image.kernel.size(), 0);
    const qemu_run run = run_qemu(machine);
    if (run.report.at("result") != 0 ||
        run.memory(PEER_OUTPUT, image.kernel.size()) != image.kernel) {
        throw std::runtime_error("liblzma did not decode the kernel\n" + run.transcript);
    }
    return instructions_per_byte(run, image.kernel);
}

bool report(const char* figure, int decimals, double value, double limit) {
    printf("%-42s %8.*f %8.*f%s\n", figure, decimals, value, decimals, limit,
           value <= limit ? "" : "  MISSED");
    return value <= limit;
}

}  // namespace

int main() try {
    const boot_image image = make_image(test_kernel() + read_file(u_boot_path));
    const measurement ours = boot(image);
    const measurement with_tree = boot(image, virt_ram);
    const double peer = peer_per_byte(image);
    const double small = boot(make_image(test_kernel(2'000'000))).per_byte;
    const double large = boot(make_image(test_kernel(21'000'000))).per_byte;

    printf("instructions per byte: ours %.1f, liblzma %.1f; ours at 2 MB %.1f, at 21 MB %.1f\n\n",
           ours.per_byte, peer, small, large);
    printf("%-42s %8s %8s\n", "", "measured", "limit");
    const bool met[] = {
        report("our instructions / liblzma's", 3, ours.per_byte / peer, 0.80),
        report("instructions per byte, 21 MB / 2 MB", 3, large / small, 1.10),
        report("code and read-only data, bytes", 0, image.offset_of("payload") - 0x1000, 52 * KiB),
        report("deepest use of the stack, bytes", 0, with_tree.stack_used, 2 * KiB),
        report("heap in use, bytes", 0, ours.heap_used, 32 * KiB),
    };
    return std::ranges::count(met, false) == 0 ? 0 : 1;
} catch (const std::exception& error) {
    fprintf(stderr, "%s\n", error.what());
    return 1;
}
