/*
 * Runs the image scripts on scratch files and gathers the result: the image itself, the kernel it
 * should unpack to, and the symbols that nm finds in the ELF file beside it.
 */
#include "tests/emulator/image.h"

#include <sstream>
#include <stdexcept>

#include "tests/support/process.h"

namespace {

boot_image build(const command& start, const bytes& kernel) {
    static int count = 0;
    const std::string path = scratch_path("image" + std::to_string(++count));
    run_checked(start + command{path, path + ".elf"});
    boot_image image = {path, read_file(path), kernel, {}};
    std::istringstream lines(run_checked({"arm-none-eabi-nm", "--defined-only", path + ".elf"}));
    std::string value, type, name;
    // With undefined symbols left out, each line has a value, a type and a name, as this loop
    // needs.
    while (lines >> value >> type >> name) {
        image.symbols[name] = std::stoul(value, nullptr, 16);
    }
    return image;
}

}  // namespace

uint32_t boot_image::offset_of(const std::string& symbol) const {
    if (!symbols.contains(symbol)) {
        throw std::runtime_error("the image has no " + symbol);
    }
    return symbols.at(symbol);
}

bytes test_kernel(size_t size) {
    const bytes program = read_file("build/arm/tests/kernel/kernel.bin");
    // A size other than 0 must be at least that of the program, since the subtraction is unsigned.
    return size == 0 ? program : program + arm_code(size - program.size());
}

boot_image make_image(const bytes& kernel) {
    return build({"tools/make-image.sh", scratch_file("kernel", kernel)}, kernel);
}

boot_image link_image(const bytes& stream, const bytes& kernel) {
    return build(
        {"tools/link-image.sh", scratch_file("stream", stream), std::to_string(kernel.size())},
        kernel);
}
