/*
 * Produces XZ streams that a decoder must accept, paired with their content, and streams that it
 * must refuse, paired with the message to expect. Some come from the xz program. The others are
 * put together by assemble from recipes, with LZMA2 data from liblzma or edited by hand. assemble
 * computes the header, index and footer checksums after a recipe was changed, so a refusal has to
 * come from the wrong field and not from its CRC.
 */
#include "tests/support/xz_streams.h"

#include <lzma.h>

#include <functional>
#include <stdexcept>

#include "tests/support/process.h"

namespace {

constexpr char format_message[] = "Input is not in the XZ format (wrong magic bytes)";
constexpr char settings_message[] =
    "Input was encoded with settings that are not supported by this XZ decoder";

bytes crc32_of(const bytes& data) {
    return little_endian(lzma_crc32(data.data(), data.size(), 0), 4);
}

bytes multibyte(uint64_t value) {
    bytes encoded;
    // Seven bits a byte, lowest first, with the top bit set on all but the last: 300 becomes AC
    // 02.
    for (; value >= 0x80; value >>= 7) {
        encoded.push_back(value | 0x80);
    }
    return encoded + little_endian(value, 1);
}

bytes padded(const bytes& data, uint8_t filler = 0) {
    // Unsigned negation gives the distance to the next multiple of 4: 5 bytes get 3 more, and 8
    // get none.
    return data + bytes(-data.size() % 4, filler);
}

struct block_recipe {
    bytes content;
    // Compressed when the recipe is made, so a later change to `content` does not reach it. A row
    // can also give both, so that they disagree.
    bytes data = lzma2_compress(content);
    bytes header_fields = {0x00, 0x21, 1, 0x1A};  // the flags, and what follows them
};

// A stream put together by hand, so that one field can be wrong behind correct checksums.
struct stream_recipe {
    std::vector<block_recipe> blocks;
    bytes flags = {0, 1};
    // Copied at construction, so changing `flags` afterwards leaves the footer with the old value.
    bytes footer_flags = flags;
    // Gets the block count at [0], then the packed size and the content size of each block in
    // turn; with two blocks, [2] and [4] are the content sizes.
    std::function<void(std::vector<bytes>&)> edit_index = [](auto&) {};
    uint8_t index_filler = 0;
    int backward_size_error = 0;
};

bytes assemble(const stream_recipe& recipe) {
    bytes stream = bytes{0xFD, '7', 'z', 'X', 'Z', 0} + recipe.flags + crc32_of(recipe.flags);
    std::vector<bytes> index_fields = {multibyte(recipe.blocks.size())};
    for (const block_recipe& block : recipe.blocks) {
        bytes header = padded(bytes{0} + block.header_fields);
        // The format stores the size with the CRC in words, less one, which equals the words
        // before the CRC is added: 5 bytes are padded to 8, giving 2 for a 12-byte header.
        header[0] = header.size() / 4;
        header = header + crc32_of(header);
        const bytes check = crc32_of(block.content);
        stream = stream + header + padded(block.data) + check;
        // The index records a block's size without its padding, so block.data counts unpadded
        // here.
        index_fields.push_back(multibyte(header.size() + block.data.size() + check.size()));
        index_fields.push_back(multibyte(block.content.size()));
    }
    recipe.edit_index(index_fields);
    bytes index = {0};
    for (const bytes& field : index_fields) {
        index = index + field;
    }
    index = padded(index, recipe.index_filler);
    const bytes footer =
        little_endian(index.size() / 4 + recipe.backward_size_error, 4) + recipe.footer_flags;
    return stream + index + crc32_of(index) + crc32_of(footer) + footer + text_bytes("YZ");
}

bytes stored_chunk(uint8_t control, const bytes& content) {
    // The size is stored less one, so 100 bytes give 00 63, and the content must have 1 to 65536
    // bytes.
    return bytes{control} + big_endian(content.size() - 1, 2) + content;
}

bytes declared_sizes(uint64_t compressed, uint64_t uncompressed) {
    return bytes{0xC0} + multibyte(compressed) + multibyte(uncompressed) + bytes{0x21, 1, 0x1A};
}

// The content ends with a match that reaches back exactly `distance` bytes.
block_recipe block_with_distance(const bytes& start, uint32_t distance) {
    const bytes far = noise(distance);
    // Noise offers no nearer match. Dictionary byte 0 declares 4 KiB while the encoder searches 64
    // KiB, so it can still produce the distance 4097 that a decoder must refuse.
    return {.content = start + far + slice(far, 0, 200), .header_fields = {0x00, 0x21, 1, 0}};
}

void add_container_faults(std::vector<refused_stream>& rows) {
    const auto add = [&](const char* name, const char* message, const auto& damage) {
        stream_recipe recipe = {.blocks = {{arm_code(300)}, {arm_code(500)}}};
        damage(recipe);
        rows.push_back({name, assemble(recipe), message});
    };
    const auto add_header = [&](const char* name, const char* message, const bytes& fields) {
        add(name, message, [&](auto& recipe) { recipe.blocks[1].header_fields = fields; });
    };
    const auto add_index = [&](const char* name, const auto& edit) {
        add(name, corrupt_message, [&](auto& recipe) { recipe.edit_index = edit; });
    };
    const uint64_t packed = lzma2_compress(arm_code(500)).size();

    add("reserved stream flag", settings_message, [](auto& recipe) { recipe.flags = {1, 1}; });
    add_header("reserved block flag", settings_message, {0x04, 0x21, 1, 0x1A});
    add_header("dictionary byte 40", settings_message, {0x00, 0x21, 1, 40});
    add_header("header padding", settings_message, {0x00, 0x21, 1, 0x1A, 0, 1});
    add_header("LZMA2 properties size", settings_message, {0x00, 0x21, 2, 0x1A, 0});
    // With the size byte these three bytes fill one word, so no padding follows and a read past
    // them lands in the CRC. The same holds for the next three rows.
    add_header("no room for the first filter", settings_message, {0x41, 0x81, 0x01});
    add_header("no room for LZMA2", corrupt_message, {0x01, 0x07, 0});
    add_header("no room for the dictionary byte", corrupt_message, {0x00, 0x21, 1});
    add_header("size runs into the CRC", corrupt_message, {0x40, 0x80, 0x80});
    add_header("compressed size too large", corrupt_message, declared_sizes(packed + 1, 500));
    add_header("compressed size too small", corrupt_message, declared_sizes(packed - 1, 500));
    add_header("uncompressed size too large", corrupt_message, declared_sizes(packed, 501));
    // A decoder that keeps 32 bits would see the right size, 500.
    add_header("size off by 2^32", corrupt_message, declared_sizes(packed, 500 + (1ULL << 32)));
    add_index("record count", [](auto& fields) { fields[0] = {1}; });
    add_index("record size", [](auto& fields) { ++fields[2][0]; });
    // The content sizes 300 and 500 change places, which leaves their sum as it was.
    add_index("record order", [](auto& fields) { std::swap(fields[2], fields[4]); });
    add_index("needless zero byte", [](auto& fields) { fields[0] = {0x82, 0x00}; });
    // The tenth byte adds 2 shifted by 63 bits, which drops out of a 64-bit number and would leave
    // the right count, 2.
    add_index("ten-byte integer",
              [](auto& fields) { fields[0] = bytes{0x82} + bytes(8, 0x80) + bytes{0x02}; });
    add("index padding", corrupt_message, [](auto& recipe) { recipe.index_filler = 1; });
    add("backward size", corrupt_message, [](auto& recipe) { recipe.backward_size_error = 1; });
    add("footer flags", corrupt_message, [](auto& recipe) { recipe.footer_flags = {0, 0}; });
    // The data was compressed before this change, so it decodes to the old content while the check
    // covers the new.
    add("block check", corrupt_message, [](auto& recipe) { recipe.blocks[0].content[7] ^= 1; });
}

// The content, and so the check, is what a decoder without the test in question would produce.
void add_chunk_faults(std::vector<refused_stream>& rows) {
    const auto add = [&](const char* name, const block_recipe& block) {
        rows.push_back({name, assemble({.blocks = {block}}), corrupt_message});
    };
    const bytes text = noise(100);
    const bytes run(300, 'a');
    // Control byte, uncompressed size (2 bytes), compressed size (2), properties, data, end byte.
    const auto add_edited = [&](const char* name, const bytes& content, const auto& edit) {
        bytes data = lzma2_compress(run);
        edit(data);
        add(name, {content, data});
    };

    add("no dictionary reset first", {text, stored_chunk(0x02, text) + bytes{0}});
    add("control byte 3", {text + text, stored_chunk(1, text) + stored_chunk(3, text) + bytes{0}});
    add_edited("LZMA without a dictionary reset", run, [](bytes& data) { data[0] = 0xC0; });
    add_edited("old properties after a dictionary reset", run + text + run, [&](bytes& data) {
        // The same chunk without its properties byte at index 5. The stored chunk in front of it
        // resets the dictionary, after which new properties are due.
        const bytes again = bytes{0xA0} + slice(data, 1, 4) + slice(data, 6, data.size() - 6);
        data = slice(data, 0, data.size() - 1) + stored_chunk(1, text) + again;
    });
    add_edited("properties above 224", run, [](bytes& data) { data[5] = 225; });
    // The byte is (pb * 5 + lp) * 9 + lc, so 13 means lc 4 and lp 1.
    add_edited("lc + lp above 4", run, [](bytes& data) { data[5] = 13; });
    // The size is stored less one, so 3 means 4 bytes, and the range coder needs 5 to start.
    add_edited("chunk shorter than the range coder's start", run, [](bytes& data) { data[4] = 3; });
    add_edited("match runs past the chunk", bytes(299, 'a'), [](bytes& data) { --data[2]; });
    add_edited("final code is not 0", run, [](bytes& data) { ++data[data.size() - 2]; });
    add_edited("compressed bytes left over", run, [](bytes& data) {
        // The chunk takes in the old end byte, and a new one is appended behind it.
        ++data[4];
        data.push_back(0);
    });
    add_edited("symbols read past the chunk", run, [](bytes& data) { --data[4]; });
    add("distance beyond the dictionary size", block_with_distance({}, 4097));
    // The second chunk resets the dictionary again and leaves 99 bytes in it, while the match
    // reaches back 100.
    add("distance before a dictionary reset",
        {text + text, stored_chunk(1, slice(text, 0, 1)) + stored_chunk(1, slice(text, 1, 99)) +
                          lzma2_compress(text, text)});
}

}  // namespace

bytes xz_compress(const bytes& content, const std::vector<std::string>& options) {
    const std::string path = scratch_file("content", content);
    // Later options override earlier ones, so a row can replace the check or the thread count.
    run_checked(command{"xz", "--force", "--threads=1", "--check=crc32"} + options + command{path});
    return read_file(path + ".xz");
}

bytes lzma2_compress(const bytes& content, const bytes& history) {
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, 6);
    options.dict_size = 64 * KiB;
    options.lc = options.pb = 0;  // so that the data decodes alike at any position
    // The encoder may refer to `history` without storing it, and then starts without a dictionary
    // reset, so the data decodes only behind a chunk that supplies those bytes.
    options.preset_dict = history.empty() ? nullptr : history.data();
    options.preset_dict_size = history.size();
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    bytes data(content.size() + KiB);
    size_t size = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, content.data(), content.size(), data.data(), &size,
                               data.size()) != LZMA_OK) {
        throw std::runtime_error("liblzma cannot encode");
    }
    return slice(data, 0, size);
}

std::vector<accepted_stream> accepted_streams(const bytes& start) {
    std::vector<accepted_stream> rows;
    const auto add = [&](const char* name, const bytes& rest, const command& options) {
        rows.push_back({name, xz_compress(start + rest, options), start + rest});
    };
    const auto add_by_hand = [&](const char* name, const block_recipe& block) {
        rows.push_back({name, assemble({.blocks = {block}}), block.content});
    };
    const bytes code = arm_code(150 * KiB + 3);

    add("ARM filter", code, {"--arm", "--lzma2"});
    // Padding `start` to a word boundary puts the branch in the last complete word.
    add("BL in the last word", bytes(-start.size() % 4) + little_endian(0xEB000001, 4),
        {"--arm", "--lzma2"});
    add("no filter and no check", code, {"--check=none", "-0"});
    add("blocks at odd offsets", code, {"--block-size=20001", "--arm", "--lzma2"});
    add("sizes in the block headers", code, {"--threads=2", "--block-size=50000"});
    add("smallest dictionary, lc 4, pb 4", code, {"--lzma2=dict=4KiB,lc=4,lp=0,pb=4"});
    add("lp 4, pb 0", code, {"--lzma2=lc=0,lp=4,pb=0"});
    add("lc 2, lp 2", code, {"--arm", "--lzma2=lc=2,lp=2,pb=1"});
    add("stored chunks between LZMA chunks", code + noise(200 * KiB) + code, {"--arm", "--lzma2"});
    add("longest chunks and matches", code + bytes(5 * MiB, 0xEB) + code, {"--arm", "--lzma2"});

    add_by_hand("distance equal to the dictionary size", block_with_distance(start, 4096));
    const bytes text = start + noise(100);
    add_by_hand("match into the first stored byte",
                {text + text, stored_chunk(1, text) + lzma2_compress(text, text)});
    block_recipe block = {start + arm_code(2000)};
    // Index 6 is the first byte behind the chunk header and its properties; the decoder has to
    // ignore its value.
    block.data[6] = 0x5A;
    add_by_hand("any first byte of the range coder", block);
    // With the size byte the fields make 1020 bytes, so the size byte is 255, its largest value,
    // and the header has 1024 bytes with its CRC.
    block.header_fields = bytes{0x00, 0x21, 1, 39} + bytes(1015, 0);
    add_by_hand("largest header and dictionary", block);
    rows.push_back({"no blocks", assemble({}), {}});
    return rows;
}

std::vector<refused_stream> refused_streams() {
    const bytes code = arm_code(2000);
    const bytes good = xz_compress(code, {"--arm", "--lzma2"});
    std::vector<refused_stream> rows = {
        {"not XZ", code, format_message},
        {"too short to tell", slice(code, 0, 7), corrupt_message},
        {"cut off", slice(good, 0, good.size() / 2), corrupt_message},
        {"CRC-64", xz_compress(code, {"--check=crc64"}), settings_message},
        {"another filter", xz_compress(code, {"--armthumb", "--lzma2"}), settings_message},
        {"start offset", xz_compress(code, {"--arm=start=4096", "--lzma2"}), settings_message},
        {"three filters", xz_compress(code, {"--arm", "--delta", "--lzma2"}), settings_message},
    };
    add_container_faults(rows);
    add_chunk_faults(rows);
    return rows;
}
