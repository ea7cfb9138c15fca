/*
 * Turns a machine description into a QEMU command line, runs the guest until its last words
 * appear, and returns the console text, the values parsed from it and the path of the RAM file.
 * load and start only append loader arguments, so they must come before run_qemu.
 * check_kernel_entry then holds the parsed values and the RAM contents against what the boot
 * should have left.
 */
#include "tests/emulator/qemu.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Only a hung boot ever waits this long.
constexpr std::chrono::seconds time_limit(180);

// Only words from the first "kernel: " on count; without it, find gives npos, which min cuts to
// the console's size, and the report is empty. "r0=0x10" is stored as r0 with 16, and a repeated
// name keeps its last value.
std::map<std::string, uint32_t> parse_report(const std::string& console) {
    std::map<std::string, uint32_t> report;
    std::istringstream words(console.substr(std::min(console.find("kernel: "), console.size())));
    for (std::string word; words >> word;) {
        if (const size_t equals = word.find("=0x"); equals != std::string::npos) {
            report[word.substr(0, equals)] = std::stoul(word.substr(equals + 1), nullptr, 16);
        }
    }
    return report;
}

}  // namespace

void qemu_machine::load(const bytes& data, uint32_t address) {
    const std::string file = scratch_file("at-" + hex(address), data);
    arguments = arguments +
                command{"-device", "loader,force-raw=on,addr=" + hex(address) + ",file=" + file};
}

void qemu_machine::start(uint32_t address, uint32_t entry, uint32_t r0, uint32_t r1, uint32_t r2,
                         uint32_t control_byte) {
    // These words land directly behind the starter's code, so their order is a contract with
    // starter.bin.
    const uint32_t parameters[] = {r0, r1, r2, entry, control_byte};
    load(read_file("build/arm/tests/kernel/starter.bin") + bytes_at(parameters, sizeof(parameters)),
         address);
    // load has just appended its argument, so back() is the starter's. With cpu-num, QEMU also
    // sets that processor's program counter to the file's address.
    arguments.back() += ",cpu-num=0";
}

qemu_machine bare_machine(const std::string& cpu) {
    return {"none", cpu, 0, 512 * MiB};
}

qemu_machine virt_machine(bool hyp_mode) {
    return {hyp_mode ? "virt,highmem=off,virtualization=on" : "virt,highmem=off", "cortex-a15",
            virt_ram, 512 * MiB, hyp_mode};
}

bytes qemu_run::memory(uint64_t address, size_t size) const {
    bytes data(size);
    std::ifstream ram(ram_path, std::ios::binary);
    // An address below RAM gives a negative offset and one past its end a short read; either fails
    // the stream.
    if (!ram.seekg(static_cast<std::streamoff>(address - ram_start))
             .read(reinterpret_cast<char*>(data.data()), std::ssize(data))) {
        throw std::runtime_error(hex(address) + " is not in RAM\n" + transcript);
    }
    return data;
}

qemu_run run_qemu(const qemu_machine& machine) {
    const std::string ram = scratch_path("ram");
    const std::string size = std::to_string(machine.ram_size / MiB) + "M";
    // A file left at this path would otherwise become the new guest's initial RAM.
    std::filesystem::remove(ram);
    const command words =
        command{"qemu-system-arm",
                "-M",
                machine.board + ",memory-backend=ram",
                "-cpu",
                machine.cpu,
                "-m",
                size,
                "-object",
                "memory-backend-file,id=ram,share=on,size=" + size + ",mem-path=" + ram,
                "-nodefaults",
                "-display",
                "none",
                "-chardev",
                "stdio,id=console,mux=on",
                "-serial",
                "chardev:console",
                "-semihosting-config",
                "enable=on,chardev=console"} +
        machine.arguments;

    child_process qemu(words);
    bool on_course = true;
    for (const auto& [prompt, answer] : machine.dialogue) {
        // After one missed prompt the later waits are skipped, so a hung boot costs one time limit
        // and not one for each prompt.
        on_course = on_course && qemu.wait_for(prompt, time_limit);
        qemu.type(answer);
    }
    on_course = on_course && qemu.wait_for(machine.last_words, time_limit);
    const std::string transcript = shell_text(words) + "\n" + qemu.output;
    if (!on_course) {
        throw std::runtime_error("the boot never got to \"" + machine.last_words + "\"\n" +
                                 transcript);
    }
    return {qemu.output, parse_report(qemu.output), transcript, ram, machine.ram_start};
}

void check_kernel_entry(const qemu_run& run, const bytes& kernel, const expected_entry& expected) {
    const auto require = [&](const std::string& name, uint32_t mask, uint32_t wanted) {
        if ((run.report.at(name) & mask) != wanted) {
            throw std::runtime_error(name + " & " + hex(mask) + " is not " + hex(wanted) + "\n" +
                                     run.transcript);
        }
    };
    constexpr uint32_t mmu_and_data_cache = 0x5;
    require("address", UINT32_MAX, expected.destination);
    require("r0", UINT32_MAX, 0);
    require("r1", UINT32_MAX, expected.machine_number);
    require("r2", UINT32_MAX, expected.boot_data);
    // 0xC0 masks IRQ and FIQ, a clear bit 5 means ARM state, and the low five bits are the mode:
    // 0xC0 + 0x1A = 0xDA, 0xC0 + 0x13 = 0xD3.
    require("cpsr", 0xFF, expected.hyp_mode ? 0xDA : 0xD3);
    require("sctlr", mmu_and_data_cache, 0);
    require("control", mmu_and_data_cache, 0);
    if (run.memory(expected.destination, kernel.size()) != kernel) {
        throw std::runtime_error("the kernel's bytes differ\n" + run.transcript);
    }
}
