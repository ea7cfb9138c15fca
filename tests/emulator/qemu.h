// The one QEMU driver. The guest's RAM is a file, so it can be examined when the guest has ended.
#pragma once

#include <map>

#include "tests/emulator/image.h"
#include "tests/support/process.h"

inline constexpr uint32_t virt_ram = 0x40000000;

struct qemu_machine {
    std::string board;
    std::string cpu;
    uint32_t ram_start;
    uint32_t ram_size;
    bool starts_in_hyp_mode = false;
    command arguments = {};

    // Pairs of a text to wait for and what to type then.
    std::vector<std::pair<std::string, std::string>> dialogue = {};
    std::string last_words = "kernel: done\n";

    void load(const bytes& data, uint32_t address);

    // Enters `entry` with r0 to r2 set, in the mode of the CPSR control byte; 0 keeps the mode
    // that the processor was reset in. The starter needs 256 bytes at `address`.
    void start(uint32_t address, uint32_t entry, uint32_t r0, uint32_t r1, uint32_t r2,
               uint32_t control_byte = 0);
};

// Nothing but this processor and RAM at 0.
qemu_machine bare_machine(const std::string& cpu);

// A Cortex-A15 board with devices, which starts in supervisor mode or in HYP mode.
qemu_machine virt_machine(bool hyp_mode = false);

struct qemu_run {
    std::string console;
    std::map<std::string, uint32_t> report;  // the values that the test kernel printed
    std::string transcript;                  // the command line and the console
    std::string ram_path;
    uint32_t ram_start;

    bytes memory(uint64_t address, size_t size) const;
};

// Throws with the transcript unless the machine's last words appear.
qemu_run run_qemu(const qemu_machine& machine);

struct expected_entry {
    uint32_t destination;
    uint32_t machine_number;
    uint32_t boot_data;
    bool hyp_mode = false;
};

// Throws with the transcript unless the kernel lies there intact and was entered as promised.
void check_kernel_entry(const qemu_run& run, const bytes& kernel, const expected_entry& expected);
