// The image's own string, division and number routines, against the host's.
#include <gtest/gtest.h>

#include "lib/character_class.h"
#include "tests/emulator/processor.h"

namespace {

// A test puts its operands in guest memory, calls a routine by symbol name with the arguments in
// braces, and holds the result against the host's. Each test has its own image and processor.
class Runtime : public testing::Test {
protected:
    // The stack pointer has to be set before the first call, since a called routine may save
    // registers there.
    Runtime() { cpu.set(cpu.sp, cpu.address_of("stack_top")); }

    // Where the image's routine would have to point, for the host's result within `text`.
    static uint32_t in_guest(const void* found, const char* text) {
        // Just the offset carries over: a host match at text + 2 becomes 0x10000002, and null
        // becomes 0. This fits only text that was stored at `first`.
        return found == nullptr ? 0 : first + (static_cast<const char*>(found) - text);
    }

    static int sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

    // `second` is odd while `first` is word-aligned, so the comparing routines meet operands of
    // different alignment.
    static constexpr uint32_t first = 0x10000000, second = 0x20000001;
    const boot_image image = make_image(test_kernel());
    simulated_processor cpu{image, 0x80000000, strongarm};
};

TEST_F(Runtime, CopiesAndFillsAtAnyAlignmentAndOverlap) {
    const bytes original = noise(64);
    for (const uint32_t size : {0, 1, 4, 7, 19}) {
        for (uint32_t to = 0; to < 10; ++to) {
            for (uint32_t from = 0; from < 10; ++from) {
                // The host applies the three operations in the guest's order, because their ranges
                // overlap. The source of memcpy ends by 9 + 19 = 28, below its target at 30, as
                // memcpy requires; memmove is the one that gets overlapping operands.
                bytes expected = original;
                memmove(&expected[to], &expected[from], size);
                memcpy(&expected[30 + to], &expected[from], size);
                memset(&expected[20 + to], 0xAB, size / 2);
                cpu.store(first, original);
                EXPECT_EQ(cpu.call("memmove", {first + to, first + from, size}), first + to);
                EXPECT_EQ(cpu.call("memcpy", {first + 30 + to, first + from, size}),
                          first + 30 + to);
                // 0x1AB must be cut to the byte 0xAB, which is what the host filled with.
                EXPECT_EQ(cpu.call("memset", {first + 20 + to, 0x1AB, size / 2}), first + 20 + to);
                ASSERT_EQ(bytes_at(cpu.memory(first), 64), expected)
                    << to << " " << from << " " << size;
            }
        }
    }
}

TEST_F(Runtime, SearchesAndComparesAsTheCLibraryDoes) {
    // Bytes above 0x7F tell signed from unsigned comparison, and the x behind a terminator tells
    // memcmp from strcmp.
    const char texts[][8] = {"", "a", "ab", "aab", "abab", "b\xE9", "b\x01", "\xE9", "a\0x"};
    for (const char* a : texts) {
        for (const char* b : texts) {
            SCOPED_TRACE(std::string(a) + " and " + b);
            cpu.store(first, bytes_at(a, 8));
            cpu.store(second, bytes_at(b, 8));
            // Sign extension turns 0xE9 into 0xFFFFFFE9, so the routine must compare the low byte
            // alone. For an empty b this is 0, and strchr finds the terminator.
            const uint32_t character = static_cast<signed char>(*b);
            const uint32_t limit = strlen(b);
            EXPECT_EQ(cpu.call("strlen", {first}), strlen(a));
            EXPECT_EQ(cpu.call("strnlen", {first, limit}), strnlen(a, limit));
            EXPECT_EQ(sign(cpu.call("strcmp", {first, second})), sign(strcmp(a, b)));
            EXPECT_EQ(sign(cpu.call("strncmp", {first, second, limit})),
                      sign(strncmp(a, b, limit)));
            EXPECT_EQ(sign(cpu.call("memcmp", {first, second, 3})), sign(memcmp(a, b, 3)));
            EXPECT_EQ(cpu.call("memchr", {first, character, 2}), in_guest(memchr(a, *b, 2), a));
            EXPECT_EQ(cpu.call("strchr", {first, character}), in_guest(strchr(a, *b), a));
            EXPECT_EQ(cpu.call("strrchr", {first, character}), in_guest(strrchr(a, *b), a));
            EXPECT_EQ(cpu.call("strstr", {first, second}), in_guest(strstr(a, b), a));
        }
    }
}

TEST_F(Runtime, Divides) {
    const uint32_t values[] = {1, 2, 7, 48, 1280, INT32_MAX, 0x80000000, 0x80000001, -7U, -1U};
    for (const uint32_t a : values) {
        for (const uint32_t b : values) {
            SCOPED_TRACE(hex(a) + " by " + hex(b));
            EXPECT_EQ(cpu.call("__aeabi_uidiv", {a - 1, b}), (a - 1) / b);
            EXPECT_EQ(cpu.call("__aeabi_uidivmod", {a, b}), a / b);
            // The remainder comes back in r1, so it must be read before the next call.
            EXPECT_EQ(cpu.get(1), a % b);
            // In 64 bits, 0x80000000 by -1 gives 2^31 without overflow; its low word, 0x80000000,
            // is what the routine must return.
            const int64_t x = static_cast<int32_t>(a), y = static_cast<int32_t>(b);
            EXPECT_EQ(cpu.call("__aeabi_idiv", {a, b}), static_cast<uint32_t>(x / y));
            EXPECT_EQ(cpu.call("__aeabi_idivmod", {a, b}), static_cast<uint32_t>(x / y));
            EXPECT_EQ(cpu.get(1), static_cast<uint32_t>(x % y));
        }
    }
}

TEST_F(Runtime, HaltsOnAZeroDivisor) {
    for (const char* routine : {"__aeabi_uidiv", "__aeabi_idivmod"}) {
        // Without this the second routine's text would follow the first's.
        cpu.printed.clear();
        EXPECT_THROW(cpu.call(routine, {5, 0}), std::runtime_error);
        EXPECT_EQ(cpu.printed, "\n\nAttempting division by 0!\n\n -- System halted");
    }
}

// The application is compiled as a whole, which can cut a routine down to what its callers need.
TEST_F(Runtime, ParsesNumbersInBasesThatNoCallerUses) {
    cpu.store(first, text_bytes("-0X1F"));
    EXPECT_EQ(cpu.call("_Z14parse_unsignedPKcPS0_m", {first + 1, 0, 16}), 31U);
    EXPECT_EQ(cpu.call("_Z12parse_signedPKcPS0_m", {first, 0, 16}), -31U);
}

TEST(CharacterClasses, AreThoseOfLatin1) {
    for (int c = 0; c < 128; ++c) {
        // Flags add up: a tab is control and space, 0x28, and the blank is 0xA0.
        const int flags = (isupper(c) ? 0x01 : 0) | (islower(c) ? 0x02 : 0) |
                          (isdigit(c) ? 0x04 : 0) | (iscntrl(c) ? 0x08 : 0) |
                          (ispunct(c) ? 0x10 : 0) | (isspace(c) ? 0x20 : 0) |
                          (isxdigit(c) && isalpha(c) ? 0x40 : 0) | (c == ' ' ? 0x80 : 0);
        EXPECT_EQ(character_class_table.flags[c], flags) << c;
    }
    // The host's default locale classifies nothing above 0x7F, so these are listed by hand: edges
    // of the ranges, and the signs 0xD7 and 0xF7 that interrupt the letters.
    const std::pair<int, int> upper_half[] = {{0x9F, 0}, {0xA0, 0xA0}, {0xBF, 0x10},
                                              {0xC0, 1}, {0xD7, 0x10}, {0xDE, 1},
                                              {0xDF, 2}, {0xF7, 0x10}, {0xFF, 2}};
    for (const auto& [c, flags] : upper_half) {
        EXPECT_EQ(character_class_table.flags[c], flags) << c;
    }
}

}  // namespace
