// What a write-back data cache and an instruction cache would make of the loader's work.
//
// The model is pessimistic. All memory is cacheable. A dirty line stays dirty until it is cleaned
// or displaced by a sweep through twice the cache's size. An operation by index cleans one way of
// one set, and a line may lie in any way of its set. Any word written while a cache is on may have
// been prefetched before, so it is stale until it is clean and the instruction cache has been
// invalidated. Every objection is an exception.
#pragma once

#include <set>
#include <unordered_set>

#include "tests/emulator/processor.h"

class cache_model : public processor_observer {
public:
    explicit cache_model(simulated_processor& cpu);

    void allow_writes(uint32_t start, uint32_t end);

    // As left by firmware: dirty, yet fit to execute while the caches are on.
    void mark_dirty(uint32_t start, uint32_t end);

    // For what the kernel will read with the caches off, and for what it will execute.
    void require_in_memory(const std::string& what, uint32_t start, uint32_t end) const;
    void require_executable(uint32_t start, uint32_t end) const;

    size_t cached_writes = 0;

    void on_execute(uint32_t address) override;
    void on_read(uint32_t address, uint32_t size) override;
    void on_write(uint32_t address, uint32_t size) override;
    void on_operation(const std::string& name, uint32_t value) override;
    bool test_and_clean() override;

private:
    uint32_t line_of(uint32_t address) const { return address & -cache_.line_size; }
    uint32_t set_of(uint32_t address) const { return address / cache_.line_size % cache_.sets; }
    void clean_by_index(uint32_t operand);
    uint32_t control() const;
    bool data_cache_on() const;
    void require_line_visible(const char* what, uint32_t address) const;

    simulated_processor& cpu_;
    const uint32_t &sctlr_, &hsctlr_;
    const cache_geometry cache_;
    std::vector<std::pair<uint32_t, uint32_t>> writable_;
    std::unordered_set<uint32_t> dirty_lines_, discarded_lines_, stale_words_;
    std::map<uint32_t, std::set<uint32_t>> cleaned_ways_;  // by set, since the last write to it
    uint32_t sweep_start_ = 0, sweep_next_ = 0;
};
