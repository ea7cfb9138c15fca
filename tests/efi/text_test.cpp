// The formatter, the console and number parsing.
#include <gmock/gmock.h>

#include "efi/console.h"
#include "efi/format.h"
#include "efi/numbers.h"
#include "tests/fakes/firmware.h"

namespace {

using testing::ElementsAre;

template <typename... Arguments>
std::string format(const char* text, Arguments... arguments) {
    char buffer[80];
    // The returned length, not the terminating zero, ends the string, so the zero byte that "%c"
    // prints for 0 survives. That length counts the whole text even when it was cut, so a text
    // given to this helper must fit in 80 bytes.
    return {buffer, buffer + format_to_buffer(buffer, sizeof(buffer), text, arguments...)};
}

TEST(Formatter, FollowsItsOwnRulesForIntegersAndCharacters) {
    // Each row passes one int. Points to keep: a precision switches off the 0 flag, so "%05.3d" of
    // -42 gives " -042"; "%lu" reads 32 bits; widths count bytes, so a lone surrogate becomes
    // three bytes of U+FFFD and one space in "%-4lc"; and an unsupported conversion ends the
    // output, so "A%fB" prints just "A".
    const std::tuple<const char*, int, std::string> rows[] = {
        {"%5d", 42, "   42"},
        {"%-5d", 42, "42   "},
        {"%05d", -42, "-0042"},
        {"% +d", 42, "+42"},
        {"%+ i", 42, "+42"},
        {"% d", 42, " 42"},
        {"%+u", 42, "42"},
        {"%05.3d", -42, " -042"},
        {"%-05d", -42, "-42  "},
        {"%d", 0, "0"},
        {"%.d", 0, ""},
        {"%+.0d", 0, "+"},
        {"%5.0d", 0, "     "},
        {"%#X", 255, "0XFF"},
        {"%#x", 0, "0x0"},
        {"%#.0x", 0, ""},
        {"%#08x", 255, "0x0000ff"},
        {"%#10.4x", 255, "    0x00ff"},
        {"%#o", 8, "010"},
        {"%#o", 0, "0"},
        {"%#.3o", 8, "010"},
        {"%#05o", 8, "00010"},
        {"%#d", 8, "8"},
        {"%lu", -1, "4294967295"},
        {"%hd", 0x18000, "-32768"},
        {"%hhu", 0x1FF, "255"},
        {"%hhd", 0x80, "-128"},
        {"%05c", 'A', "    A"},
        {"%c", 0, std::string(1, 0)},
        {"%lc", 0, ""},
        {"%-4lc", 0xD800, "\uFFFD "},
        {"A%fB", 1, "A"},
        {"A%", 1, "A"},
        {"%5%", 1, ""},
        {"%llld", 1, ""},
        {"100%%!", 1, "100%!"},
    };
    for (const auto& [text, value, expected] : rows) {
        EXPECT_EQ(format(text, value), expected) << text;
    }
    EXPECT_EQ(format("%p %#p %.3p %012p", nullptr, pointer_to(0x1234), pointer_to(0xABCDE),
                     pointer_to(1)),
              "00000000 0x00001234 abcde 000000000001");
    // A negative precision counts as none, so the 0 flag still works and 7 becomes 0007. A
    // negative width means left alignment, so -3 pads 7 to "7" and two spaces.
    EXPECT_EQ(format("%0*.*d|%*d|", 4, -1, 7, -3, 7), "0007|7  |");
}

TEST(Formatter, PrintsAll64Bits) {
    // All bits set, the sign bit alone, and ten to the nineteenth, the smallest number with twenty
    // decimal digits.
    std::vector<uint64_t> values = {UINT64_MAX, uint64_t{1} << 63, 10'000'000'000'000'000'000U};
    for (uint32_t seed = 0; seed < 640; ++seed) {
        // The shift runs through 0 to 63 ten times in 640 seeds, so numbers of very different
        // lengths are tried.
        values.push_back(value_at<uint64_t>(noise(8, seed), 0) >> seed % 64);
    }
    for (const unsigned long long value : values) {
        char expected[80];
        snprintf(expected, sizeof(expected), "%llu %lld %llo", value, value, value);
        EXPECT_EQ(format("%llu %lld %llo", value, value, value), expected);
    }
}

TEST(Formatter, LimitsStringsByOutputBytes) {
    EXPECT_EQ(format("%08s|%.2s|%-6s|", "hello", "hello", "hello"), "   hello|he|hello |");
    EXPECT_EQ(format("%.5s|%.6s|%8ls", nullptr, nullptr, nullptr), "|(null)|  (null)");
    const std::string all = "A\u00E9\u20AC\U0001F600Z";
    // Indexed by the byte limit. The characters take 1, 2, 3, 4 and 1 bytes and so end at 1, 3, 6,
    // 10 and 11; a limit of 5 falls inside the third one and keeps only 3 bytes.
    const size_t whole_characters[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 11, 11};
    for (int limit = 0; limit <= 12; ++limit) {
        const std::string expected = all.substr(0, whole_characters[limit]);
        const char16_t* text = u"A\u00E9\u20AC\U0001F600Z";
        EXPECT_EQ(format("%.*ls", limit, text), expected);
        // One byte more than the limit, for the terminating zero. The filler would show up in the
        // comparison below if that zero were missing. The result stays 11 at every size, because
        // it is the length of the uncut text.
        std::vector<char> buffer(limit + 1, '?');
        EXPECT_EQ(format_to_buffer(buffer.data(), buffer.size(), "%ls", text), 11);
        EXPECT_EQ(buffer.data(), expected);
    }
    // An unpaired high surrogate must have room for four bytes although its replacement takes
    // three, so after "A" it needs a limit of 5. An unpaired low surrogate gets by with 4.
    EXPECT_EQ(format("%.4ls|%.5ls|%.4ls", u"A\xD800", u"A\xD800", u"A\xDC00"), "A|A\uFFFD|A\uFFFD");
    EXPECT_EQ(format_to_buffer(nullptr, 0, "abcdef"), 6);
}

TEST(Console, ConvertsUtf8AndShowsStrayBytesAsLatin1) {
    // A newline gains a carriage return even if it already has one. The third row holds an
    // overlong form, an encoded surrogate and a value above U+10FFFF, and the last ends in a cut
    // sequence; each of their bytes becomes a unit of its own.
    const std::pair<const char*, std::u16string> rows[] = {
        {"a\nb\r\n", u"a\r\nb\r\r\n"},
        {"\u00E9\u20AC\U0001F600", u"\u00E9\u20AC\U0001F600"},
        {"\xC0\x80 \xED\xA0\x80 \xF4\x90\x80\x80", u"\xC0\x80 \xED\xA0\x80 \xF4\x90\x80\x80"},
        {"\x80\xFF\xE2\x82", u"\x80\xFF\xE2\x82"},
    };
    for (const auto& [text, units] : rows) {
        const fake_firmware firmware;
        console_write_utf8(text);
        EXPECT_THAT(firmware.console_chunks, ElementsAre(units));
    }
}

TEST(Console, WritesLongTextsInChunks) {
    const fake_firmware firmware;
    console_write_utf8("");
    // The 251 letters fill a chunk of 126 and leave 125. The newline's two units still join these,
    // which makes 127, and "b" begins a third chunk. The empty text before adds no chunk.
    console_write_utf8((std::string(251, 'a') + "\nb").c_str());
    EXPECT_THAT(firmware.console_chunks,
                ElementsAre(std::u16string(126, 'a'), std::u16string(125, 'a') + u"\r\n", u"b"));
}

TEST(Log, ShowsMessagesByTheirLevelAndCutsLongOnes) {
    const std::string longest(255, 'x');
    // The result counts the message without its level and without the "EFI stub: " prefix; it is 0
    // for a hidden message and -1 for a cut one. An octal escape ends after three digits, so
    // "\0019hi" is the byte 1 followed by "9hi"; as 9 is no level, all four bytes are shown.
    const std::tuple<int32_t, std::string, std::string, int> rows[] = {
        {7, LEVEL_INFO "hi", "EFI stub: hi", 2},
        {7, LEVEL_DEBUG "hi", "", 0},
        {4, LEVEL_WARNING "hi", "", 0},
        {0, "\001chi", "hi", 2},
        {0, "\0019hi", "\0019hi", 4},
        {7, longest, longest, 255},
        {4, LEVEL_ERROR + longest + "y", "EFI stub: " + longest + "[Message truncated]\n", -1},
    };
    for (const auto& [level, message, shown, result] : rows) {
        const fake_firmware firmware;
        log_level = level;
        EXPECT_EQ(log_printf(message.c_str()), result);
        EXPECT_EQ(firmware.console(), shown);
    }
}

TEST(Numbers, AreReadAsFarAsTheirBaseAllows) {
    // Without a hexadecimal digit after it, "0x" is read as a lone 0 in base 0, but is skipped in
    // base 16. No plus sign is accepted, letters after f are not digits even in base 20, and two
    // to the 64th wraps to 0.
    const std::tuple<const char*, uint32_t, uint64_t, std::string> rows[] = {
        {"0x1f", 0, 31, ""},
        {"0X1F", 16, 31, ""},
        {"0xg", 0, 0, "xg"},
        {"0xg", 16, 0, "g"},
        {"019", 0, 1, "9"},
        {"12ab", 10, 12, "ab"},
        {"+1", 0, 0, "+1"},
        {"fg", 20, 15, "g"},
        {"4294967296", 0, 1ULL << 32, ""},
        {"18446744073709551616", 10, 0, ""},
    };
    const char* end = nullptr;
    for (const auto& [text, base, value, rest] : rows) {
        EXPECT_EQ(parse_unsigned(text, &end, base), value) << text;
        EXPECT_EQ(end, rest) << text;
    }
    EXPECT_EQ(parse_signed("-2147483648", nullptr, 10), INT32_MIN);

    // An E after a decimal number multiplies by two to the 60th, but in "0x1E" it is a digit.
    // "16E" is two to the 64th and wraps to 0.
    const std::tuple<const char*, uint64_t, std::string> sizes[] = {{"4Kb", 4096, "b"},
                                                                    {"1e", 1ULL << 60, ""},
                                                                    {"0x1E", 30, ""},
                                                                    {"2x", 2, "x"},
                                                                    {"16E", 0, ""}};
    for (const auto& [text, value, rest] : sizes) {
        EXPECT_EQ(parse_size_with_suffix(text, &end), value) << text;
        EXPECT_EQ(end, rest) << text;
    }
}

TEST(Numbers, ListsNeverLeaveTheirArray) {
    constexpr int32_t untouched = -77;
    // Element 0 receives the count, and the capacity includes it. Capacity 0 only counts, yet
    // still writes element 0. A range that does not fit stops the reading at its upper bound and
    // counts the distance between its bounds: "1-100" with four elements stores 1, 2, 3 and counts
    // 99. Counts are capped at INT32_MAX.
    const std::tuple<const char*, int32_t, std::vector<int32_t>, std::string> rows[] = {
        {"1,3-5,-7x", 7, {5, 1, 3, 4, 5, -7, untouched}, "x"},
        {"1,3-5,7", 0, {5}, ""},
        {"5-3", 3, {0, 5, untouched}, "3"},
        {"1-100", 4, {99, 1, 2, 3}, "100"},
        {"1", 1, {0}, "1"},
        {"1,-x", 4, {1, 1, 0, untouched}, "x"},
        {"0-2147483647,1", 3, {INT32_MAX, 0, 1}, "2147483647,1"},
        {"1,-2147483648-2147483647", 3, {INT32_MAX, 1, INT32_MIN}, "2147483647"},
        {"2147483647--5", 3, {0, INT32_MAX, untouched}, "-5"},
        {"0-2147483647,0-2147483647", 0, {INT32_MAX}, ""},
    };
    for (const auto& [text, capacity, expected, rest] : rows) {
        std::vector<int32_t> array(expected.size(), untouched);
        EXPECT_EQ(parse_int_list(text, capacity, array.data()), rest) << text;
        EXPECT_EQ(array, expected) << text;
    }
}

}  // namespace
