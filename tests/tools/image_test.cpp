// The image as a file, and the build's promises.
#include "tests/emulator/image.h"

#include <gmock/gmock.h>

#include <filesystem>

#include "tests/support/process.h"
#include "tests/support/xz_streams.h"

namespace {

using testing::HasSubstr;

// As a user would run it, not as a part of the make that runs the tests.
command_result run_make(const command& arguments) {
    // MAKEFLAGS and MAKELEVEL would make this a sub-make, with the outer run's flags and extra
    // lines about directories in the output. xz reads default options from XZ_OPT, so a build that
    // let it through would cut the payload into 999-byte blocks and no longer match make_image.
    return run_command(
        command{"env", "-u", "MAKEFLAGS", "-u", "MAKELEVEL", "XZ_OPT=--block-size=999", "make"} +
        arguments);
}

TEST(ImageFile, HeadersDescribeTheLayoutToBootLoadersAndFirmware) {
    const boot_image image = make_image(test_kernel(100'001));
    const uint32_t size = image.file.size();
    // The last 0x200 bytes of the file are the stored part of .data. In memory the section takes
    // data_size bytes from the same offset.
    const uint32_t data = size - 0x200;
    const uint32_t data_size = 0x11800;
    // The first word is stored as 4D 5A 25 E2: "MZ" to a PE loader, and to the processor an
    // exclusive-or on r5, which the second copy undoes. The branch 0xEA0003F6 stands at 0x20 and
    // lands at 0x20 + 8 + 4 * 0x3F6 = 0x1000, just past the zero padding after the 0x140 bytes of
    // headers.
    const uint32_t nop = 0xE1A00000;
    const uint32_t table = image.offset_of("extension_table");
    // clang-format off
    const std::vector<uint32_t> headers = {
        0xE2255A4D, 0xE2255A4D, nop, nop, nop, nop, nop, nop,
        0xEA0003F6, 0x016F2818, 0, size, 0x04030201, 0x45454545, table, 0x40,
        0x4550, 0x000201C2, 0, 0, 0, 0x03060090,
        0x1402010B, data - 0x1000, data_size, 0, image.offset_of("uefi_image_entry"), 0x1000, data,
        0, 0x1000, 0x200, 0, 1, 0, 0, data + data_size, 0x1000, 0, 10, 0, 0, 0, 0, 0, 6,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x7865742E, 0x74, data - 0x1000, 0x1000, data - 0x1000, 0x1000, 0, 0, 0, 0x60000020,
        0x7461642E, 0x61, data_size, data, 0x200, data, 0, 0, 0, 0xC0000040,
        0xE320F000, 0xE320F000,
    };
    // clang-format on
    EXPECT_EQ(slice(image.file, 0, 0x1000), bytes_at(headers.data(), 0x140) + bytes(0xEC0, 0));

    const uint32_t size_word = image.offset_of("size_word");
    // The leading 6 counts the words of the entry, itself included, and the 0 ends the table.
    const uint32_t entries[] = {6, 0x5A534C4B, size_word, 0x38F78, 0x8000, 0x10000, 0};
    EXPECT_EQ(slice(image.file, table, sizeof(entries)), bytes_at(entries, sizeof(entries)));
    // The size word is followed by zeros up to the next 4 KiB boundary: a size_word of 0x5FFC
    // gives 0x6000, and one of 0x6000 gives 0x7000.
    EXPECT_EQ(data, (size_word + 4 + 0xFFF) & ~0xFFFU);
    EXPECT_EQ(slice(image.file, size_word, data - size_word),
              little_endian(100'001, 4) + bytes(data - size_word - 4, 0));

    const bytes crc32_flags = {0, 1};
    // The block header follows the 12-byte stream header. Its size byte 2 means (2 + 1) * 4 = 12
    // bytes, flags 0x01 mean two filters, and the dictionary byte 0x1A, which is 26, means 2 <<
    // (26 / 2 + 11) = 32 MiB.
    const bytes arm_and_lzma2_32_mib = {2, 0x01, 0x07, 0, 0x21, 1, 0x1A, 0};
    EXPECT_EQ(slice(image.file, image.offset_of("payload") + 6, 2), crc32_flags);
    EXPECT_EQ(slice(image.file, image.offset_of("payload") + 12, 8), arm_and_lzma2_32_mib);
}

TEST(MakeImage, DependsOnTheKernelsBytesAndTheSettingAlone) {
    // Spaces and quotes are special to the shell, and $(c) is a variable reference to make, so the
    // path survives only if both leave it alone.
    const std::string kernel = scratch_file("a 'b' $(c)/my kernel", test_kernel(5000));
    const std::string out = scratch_path("a 'b' $(c)/my image");
    const command arguments = {"image", "KERNEL=" + kernel, "OUT=" + out};
    ASSERT_EQ(run_make(arguments).status, 0);
    EXPECT_TRUE(read_file(out) == make_image(test_kernel(5000)).file);

    write_file(kernel, test_kernel(6000));
    // The changed kernel is now nine hours older than the image, so a rule that went by timestamps
    // would keep the old image.
    std::filesystem::last_write_time(kernel,
                                     std::filesystem::last_write_time(out) - std::chrono::hours(9));
    ASSERT_EQ(run_make(arguments + command{"KERNEL_BUILD_VALUE=0x1234"}).status, 0);
    const boot_image plain = make_image(test_kernel(6000));
    EXPECT_TRUE(read_file(out) ==
                with_word(plain.file, plain.offset_of("extension_table") + 12, 0x1234));
}

TEST(MakeImage, RefusesInOneLineAndLeavesTheEarlierImage) {
    const std::string out = scratch_file("image", text_bytes("earlier"));
    // The second path is a directory. In the fourth row the kernel is also the output, so the
    // check on the earlier image shows that the kernel survives too.
    const std::pair<std::string, const char*> rows[] = {
        {scratch_path("missing"), "does not exist"},
        {scratch_path(""), "is not a readable file"},
        {scratch_file("empty", {}), "is empty"},
        {out, "would replace the kernel"},
        {"", "usage"},
    };
    for (const auto& [kernel, reason] : rows) {
        const command_result result = run_make({"image", "KERNEL=" + kernel, "OUT=" + out});
        EXPECT_NE(result.status, 0);
        EXPECT_THAT(result.output, HasSubstr(reason));
        // The reason must stand alone: an echoed command or a second message would raise the
        // count.
        EXPECT_EQ(std::ranges::count(result.output, '\n'), 1) << result.output;
        EXPECT_EQ(read_file(out), text_bytes("earlier"));
    }
}

TEST(MakeImage, WarnsAboutAKernelTooLargeForUefi) {
    // A kernel of 32 MiB - 0x5000 bytes is the largest that brings no warning; one byte more does.
    for (const uint32_t excess : {0, 1}) {
        const std::string output = run_checked(
            {"tools/make-image.sh", scratch_file("kernel", bytes(32 * MiB - 0x5000 + excess)),
             scratch_path("image"), scratch_path("elf")});
        EXPECT_EQ(output.find("boots only from a boot loader") != std::string::npos, excess != 0);
    }
}

TEST(Layout, ABrokenRuleFailsTheBuild) {
    // Each source is assembled into a stray object that breaks one rule of the layout when linked
    // in.
    const std::pair<const char*, const char*> rows[] = {
        {".text; .word loader_head", "an absolute address outside global_pointer_table"},
        {".data; .word loader_head", "an absolute address outside global_pointer_table"},
        {".text; .word memcpy(GOT)", "other than libfdt's guard"},
        {".bss; .word 0", "zero_fill_area is not exactly"},
        {".section .cache_flush, \"ax\"; .space 0x200", "could overwrite the code that cleans it"},
        {".section .header, \"ax\"; .word 0", "loader_head does not begin the code"},
        {".section .init_array, \"aw\"; .word 0", "static constructor"},
    };
    const std::string stream = scratch_file("stream", xz_compress(test_kernel(), {}));
    const std::string out = scratch_file("image", text_bytes("earlier"));
    for (const auto& [source, complaint] : rows) {
        // The assembler warns about a last line without a newline, so one is added.
        run_checked({"arm-none-eabi-as", scratch_file("stray.s", text_bytes(source) + bytes{'\n'}),
                     "-o", scratch_path("stray.o")});
        const command_result result = run_command({"tools/link-image.sh", stream, "1", out,
                                                   scratch_path("elf"), scratch_path("stray.o")});
        EXPECT_NE(result.status, 0) << source;
        EXPECT_THAT(result.output, HasSubstr(complaint));
        // A failed link must not touch the output, which is shared by all rows and so is checked
        // after each.
        EXPECT_EQ(read_file(out), text_bytes("earlier"));
    }
}

}  // namespace
