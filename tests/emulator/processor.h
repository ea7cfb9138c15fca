// Runs the image's own code in Unicorn. The system side of the processor (CP15, the modes, HVC and
// ERET) is played by this class, so it can be any processor, and it records what it is told.
//
// It refuses a system instruction that its core lacks or has not enabled. From ARMv7 on, such an
// instruction may trap even when its condition fails, so to reach one is enough.
#pragma once

#include <functional>
#include <map>

#include "tests/emulator/cores.h"
#include "tests/emulator/image.h"

struct uc_struct;

inline constexpr uint32_t user_mode = 0x10;
inline constexpr uint32_t svc_mode = 0x13;
inline constexpr uint32_t hyp_mode = 0x1A;

struct processor_observer {
    virtual ~processor_observer() = default;
    virtual void on_execute(uint32_t /*address*/) {}
    virtual void on_read(uint32_t /*address*/, uint32_t /*size*/) {}
    virtual void on_write(uint32_t /*address*/, uint32_t /*size*/) {}
    virtual void on_operation(const std::string& /*name*/, uint32_t /*value*/) {}
    virtual bool test_and_clean() { return true; }  // whether the data cache is clean now
};

class simulated_processor {
public:
    static constexpr int sp = 13, lr = 14, pc = 15;

    simulated_processor(const boot_image& image, uint32_t load_address, const processor_id& id);
    simulated_processor(const simulated_processor&) = delete;
    ~simulated_processor();

    uint32_t address_of(const std::string& symbol) const;
    uint32_t get(int number) const;
    void set(int number, uint32_t value);
    uint32_t mode() const { return control_bits & 0x1F; }

    // All 4 GiB are memory.
    uint8_t* memory(uint32_t address) const { return memory_ + address; }
    uint32_t& word(uint32_t address) const { return *reinterpret_cast<uint32_t*>(memory(address)); }
    void store(uint32_t address, const bytes& data) const;

    // True when `stop` was reached, false at a branch to itself. Throws on an unaligned access, on
    // an instruction that this processor would refuse, and with whatever the observer throws.
    bool run(uint32_t start, uint32_t stop);

    // Calls a routine with the arguments in r0 onwards and returns r0. Throws unless it returns.
    uint32_t call(const std::string& routine, const std::vector<uint32_t>& arguments = {});

    processor_id core;
    uint32_t control_bits = 0xC0 | svc_mode;  // the CPSR without the flags
    std::map<uint32_t, uint32_t> spsr;        // by mode
    std::map<std::string, uint32_t> cp15;
    std::string operations;  // "NAME=value" for a register written, "NAME" for an operation
    std::string printed;     // what put_string was given
    processor_observer* observer = &no_observer_;

private:
    void guarded(const std::function<void()>& action);
    void step(uint32_t address);
    void access(bool write, uint32_t address, uint32_t size);
    void require_defined(uint32_t instruction);
    void require_cp15_defined(uint32_t instruction);
    bool has(const std::string& name) const;
    bool is_surely_set(const std::string& name, uint32_t bit);
    void play_system_instruction(uint32_t instruction, uint32_t address);
    void play_cp15(uint32_t instruction);
    uint32_t cpsr() const;
    void set_flags(uint32_t flags);

    const boot_image& image_;
    uint32_t load_address_;
    uint32_t put_string_;
    uint8_t* memory_;
    uc_struct* engine_ = nullptr;
    processor_observer no_observer_;
    // A register's earlier values stay in force until an ISB, an exception or a return from one.
    std::multimap<std::string, uint32_t> superseded_;
    uint32_t elr_hyp_ = 0;
    uint32_t stop_ = 0;
    uint32_t last_address_ = 0;
    uint64_t steps_left_ = 0;
    std::string fault_;
};
