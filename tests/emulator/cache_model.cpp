/*
 * Follows a simulated program's memory accesses and cache operations, and throws as soon as the
 * program relies on something that a real cache might not deliver. The processor reports each
 * event through the on_ methods and test_and_clean(), which move lines and words between the sets
 * of dirty, discarded and stale ones. Writable areas must be registered before the program runs,
 * since a write outside them is an objection. After a run, the require_ methods tell whether its
 * results would be seen by a reader with the caches off.
 */
#include "tests/emulator/cache_model.h"

#include <algorithm>
#include <stdexcept>

namespace {

constexpr uint32_t data_cache_bit = 1 << 2;
constexpr uint32_t instruction_cache_bit = 1 << 12;

[[noreturn]] void object(const std::string& complaint, uint32_t address) {
    throw std::runtime_error(complaint + " at " + hex(address));
}

}  // namespace

// The control registers are held as references into the processor's table, so every check sees
// their current values.
cache_model::cache_model(simulated_processor& cpu)
    : cpu_(cpu),
      sctlr_(cpu.cp15["SCTLR"]),
      hsctlr_(cpu.cp15["HSCTLR"]),
      cache_(cpu.core.data_cache) {
    cpu.observer = this;
}

uint32_t cache_model::control() const {
    return cpu_.mode() == hyp_mode ? hsctlr_ : sctlr_;
}

bool cache_model::data_cache_on() const {
    return (control() & data_cache_bit) != 0;
}

void cache_model::allow_writes(uint32_t start, uint32_t end) {
    writable_.emplace_back(start, end);
}

void cache_model::mark_dirty(uint32_t start, uint32_t end) {
    // The first line is rounded down and the end is exclusive: with 32-byte lines, 0x1010 to
    // 0x1041 covers the lines at 0x1000, 0x1020 and 0x1040.
    for (uint32_t line = line_of(start); line < end; line += cache_.line_size) {
        dirty_lines_.insert(line);
    }
}

void cache_model::require_in_memory(const std::string& what, uint32_t start, uint32_t end) const {
    for (uint32_t line = line_of(start); line < end; line += cache_.line_size) {
        if (dirty_lines_.contains(line) || discarded_lines_.contains(line)) {
            object(what + " has not reached memory", line);
        }
    }
}

void cache_model::require_executable(uint32_t start, uint32_t end) const {
    for (uint32_t word = start; word < end; word += 4) {
        if (stale_words_.contains(word)) {
            object("stale code", word);
        }
    }
}

void cache_model::require_line_visible(const char* what, uint32_t address) const {
    const uint32_t line = line_of(address);
    // A dirty line can be seen as long as the data cache is on. A discarded one has lost its
    // contents for good, as nothing ever leaves that set.
    if (discarded_lines_.contains(line) || (!data_cache_on() && dirty_lines_.contains(line))) {
        object(std::string(what) + " has not reached memory", address);
    }
}

void cache_model::on_execute(uint32_t address) {
    require_line_visible("code", address);
    require_executable(address, address + 4);
}

void cache_model::on_read(uint32_t address, uint32_t /*size*/) {
    require_line_visible("data", address);
    // Any read that is not exactly one line after the previous one starts a new sweep. A 16 KiB
    // cache with 32-byte lines thus needs 1024 such reads in a row, 32 KiB, before its dirty lines
    // count as displaced.
    if (address != sweep_next_) {
        sweep_start_ = address;
    }
    sweep_next_ = address + cache_.line_size;
    if (data_cache_on() && sweep_next_ - sweep_start_ == 2 * cache_.size()) {
        dirty_lines_.clear();
    }
}

void cache_model::on_write(uint32_t address, uint32_t size) {
    if (std::ranges::none_of(writable_, [&](const auto& area) {
            return area.first <= address && address + size <= area.second;
        })) {
        object("a write outside the loader's areas", address);
    }
    if (data_cache_on()) {
        dirty_lines_.insert(line_of(address));
        // The new dirty line may lie in any way, so the ways of this set that were cleaned earlier
        // no longer count.
        cleaned_ways_.erase(set_of(address));
        ++cached_writes;
    }
    if ((control() & (data_cache_bit | instruction_cache_bit)) != 0) {
        stale_words_.insert(address & ~3U);
    }
}

// The way is in the operand's top bits, and the set is where an address has it.
void cache_model::clean_by_index(uint32_t operand) {
    const uint32_t set = set_of(operand);
    // Multiplying by the number of ways and keeping what exceeds 32 bits extracts the way: with 4
    // ways, 0xC0000000 gives 3.
    cleaned_ways_[set].insert(uint64_t{operand} * cache_.ways >> 32);
    if (cleaned_ways_[set].size() == cache_.ways) {
        std::erase_if(dirty_lines_, [&](uint32_t line) { return set_of(line) == set; });
    }
}

void cache_model::on_operation(const std::string& name, uint32_t value) {
    if (name == "DCCIMVAC") {
        dirty_lines_.erase(line_of(value));
    }
    if (name == "FLUSH_INDEX") {
        clean_by_index(value);
    }
    if (name == "FLUSH_D") {
        dirty_lines_.clear();
    }
    if (name == "INV_D" || name == "INV_BOTH") {
        // Invalidating drops the data without writing it back. merge() leaves behind lines that
        // the target already holds, hence the clear().
        discarded_lines_.merge(dirty_lines_);
        dirty_lines_.clear();
    }
    if (name == "ICIALLU" || name == "INV_BOTH") {
        // A word whose line is still dirty stays stale, because the instruction cache would fetch
        // the old contents from memory again. Cleaning has to come first.
        std::erase_if(stale_words_,
                      [&](uint32_t word) { return !dirty_lines_.contains(line_of(word)); });
    }
}

// One line at a time, so that only a loop gets through.
bool cache_model::test_and_clean() {
    if (!dirty_lines_.empty()) {
        dirty_lines_.erase(dirty_lines_.begin());
    }
    return dirty_lines_.empty();
}
