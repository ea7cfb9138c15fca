/*
 * Runs a boot image's ARM code in Unicorn, but plays the system instructions itself, so that it
 * can insist on what the chosen core has and on the mode it is in. Hooks call step() before each
 * instruction and access() for each load and store; both pass the event to the observer. A system
 * instruction is checked, skipped in Unicorn and then carried out on the register table kept here.
 * Complaints are exceptions: guarded() catches them inside the hooks and stops the engine, and
 * run() throws them again with the last address.
 */
#include "tests/emulator/processor.h"

#include <sys/mman.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

constexpr size_t address_space = size_t{1} << 32;
constexpr uint32_t flag_bits = 0xF8000000;
constexpr uint32_t zero_flag = 1U << 30;
constexpr uint32_t cp15_barrier_enable = 1 << 5;  // in SCTLR and HSCTLR
constexpr uint32_t gic_register_enable = 1 << 0;  // in ICC_HSRE
constexpr uint32_t branch_to_itself = 0xEAFFFFFE;
// call() puts this into LR, and run() stops on reaching it, before the word there is executed.
constexpr uint32_t return_address = 0xEEEE0000;
constexpr uint64_t step_limit = 20'000'000;

// By opc1, CRn, CRm and opc2, one hexadecimal digit each. Not taken from the loader's own header,
// whose encodings are among the things tested. A protection unit has its data-side cacheable bits
// at TTBR0 and its bufferable bits at DACR.
const std::map<uint32_t, std::string> cp15_names = {
    {0x0000, "MIDR"},        {0x0001, "CTR"},        {0x0005, "MPIDR"},
    {0x0011, "ID_PFR1"},     {0x0014, "ID_MMFR0"},   {0x0015, "ID_MMFR1"},
    {0x0100, "SCTLR"},       {0x0200, "TTBR0"},      {0x0201, "I_CACHEABLE"},
    {0x0202, "TTBCR"},       {0x0300, "DACR"},       {0x0500, "D_ACCESS"},
    {0x0501, "I_ACCESS"},    {0x0670, "D_REGION7"},  {0x0671, "I_REGION7"},
    {0x0700, "INV_UNIFIED"}, {0x0750, "ICIALLU"},    {0x0754, "ISB"},
    {0x0756, "BPIALL"},      {0x0760, "INV_D"},      {0x0770, "INV_BOTH"},
    {0x07A4, "DSB"},         {0x07E0, "FLUSH_D"},    {0x07E1, "DCCIMVAC"},
    {0x07E2, "FLUSH_INDEX"}, {0x07E3, "TEST_FLUSH"}, {0x07F0, "FLUSH_UNIFIED"},
    {0x0870, "TLBIALL"},     {0x4000, "VPIDR"},      {0x4005, "VMPIDR"},
    {0x4100, "HSCTLR"},      {0x4110, "HCR"},        {0x4111, "HDCR"},
    {0x4112, "HCPTR"},       {0x4113, "HSTR"},       {0x4C00, "HVBAR"},
    {0x4C95, "ICC_HSRE"},    {0x4CB0, "ICH_HCR"},
};

// Unicorn numbers r0 to r12 consecutively but keeps SP, LR and PC elsewhere, so 13 to 15 go
// through a table.
int register_id(int number) {
    constexpr int last_three[] = {UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC};
    return number < 13 ? UC_ARM_REG_R0 + number : last_three[number - 13];
}

uint32_t field(uint32_t instruction, int shift, uint32_t mask = 0xF) {
    return instruction >> shift & mask;
}

enum class system_instruction { none, cp15, mrs, msr, msr_elr_hyp, hvc, eret, isb };

system_instruction classify(uint32_t instruction) {
    using enum system_instruction;
    // The masks leave out the operand fields. The one for CP15 also ignores bit 20, so it matches
    // reads and writes alike, and those for MRS and MSR ignore bit 22, which selects the SPSR.
    // Only HVC and ISB must match in every bit, including the condition.
    constexpr struct {
        uint32_t mask, value;
        system_instruction kind;
    } forms[] = {
        {0x0F000F10, 0x0E000F10, cp15}, {0x0FBF0FFF, 0x010F0000, mrs},
        {0x0FB0FFF0, 0x0120F000, msr},  {0x0FFFFFF0, 0x012EF300, msr_elr_hyp},
        {0xFFFFFFFF, 0xE1400070, hvc},  {0x0FFFFFFF, 0x0160006E, eret},
        {0xFFFFFFFF, 0xF57FF06F, isb},
    };
    for (const auto& form : forms) {
        if ((instruction & form.mask) == form.value) {
            return form.kind;
        }
    }
    return none;
}

void require(bool condition, const std::string& complaint) {
    if (!condition) {
        throw std::runtime_error(complaint);
    }
}

const std::string& cp15_name(uint32_t instruction) {
    // Packs the fields in the order that the table uses: opc1 4, CRn 1, CRm 1 and opc2 2 give
    // 0x4112, which is HCPTR.
    const uint32_t key = field(instruction, 21, 7) << 12 | field(instruction, 16) << 8 |
                         field(instruction, 0) << 4 | field(instruction, 5, 7);
    require(cp15_names.contains(key), "unknown CP15 register " + hex(key));
    return cp15_names.at(key);
}

bool condition_holds(uint32_t instruction, uint32_t cpsr) {
    const uint32_t condition = field(instruction, 28);
    require(condition < 2 || condition >= 14, "a condition other than eq and ne is not simulated");
    // Codes 14 and 15 always execute. Otherwise 0 is eq and needs the zero flag set, while 1 is ne
    // and needs it clear.
    return condition >= 14 || (condition == 0) == ((cpsr & zero_flag) != 0);
}

}  // namespace

// Looking up put_string uses the image and the load address, so both have to be initialised before
// put_string_. An image without that symbol is refused with an exception.
simulated_processor::simulated_processor(const boot_image& image, uint32_t load_address,
                                         const processor_id& id)
    : core(id),
      cp15{{"MIDR", id.midr},
           {"CTR", id.ctr},
           {"ID_MMFR0", id.id_mmfr0},
           {"ID_MMFR1", id.id_mmfr1},
           {"SCTLR", id.is_armv7 ? 0 : 0x70}},
      image_(image),
      load_address_(load_address),
      put_string_(address_of("put_string")),
      memory_(static_cast<uint8_t*>(mmap(nullptr, address_space, PROT_READ | PROT_WRITE,
                                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0))) {
    // Unicorn works directly on this mapping, so the code and the methods here see the same bytes
    // without copying. It spans all 4 GiB, but a page costs host memory only once it is touched.
    require(memory_ != MAP_FAILED && uc_open(UC_ARCH_ARM, UC_MODE_ARM, &engine_) == UC_ERR_OK &&
                uc_mem_map_ptr(engine_, 0, address_space, UC_PROT_ALL, memory_) == UC_ERR_OK,
            "cannot start Unicorn");
    store(load_address, image.file);

    // Unicorn takes plain C function pointers, so the lambdas capture nothing and get the
    // processor back through the user data pointer.
    const uc_cb_hookcode_t on_code = [](uc_engine*, uint64_t address, uint32_t, void* self) {
        auto& cpu = *static_cast<simulated_processor*>(self);
        cpu.guarded([&] { cpu.step(address); });
    };
    const uc_cb_hookmem_t on_memory = [](uc_engine*, uc_mem_type type, uint64_t address, int size,
                                         int64_t, void* self) {
        auto& cpu = *static_cast<simulated_processor*>(self);
        cpu.guarded([&] { cpu.access(type == UC_MEM_WRITE, address, size); });
    };
    uc_hook hook = 0;
    // A range that begins at 1 and ends at 0 is Unicorn's way of asking for every address.
    uc_hook_add(engine_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_code), this, 1, 0);
    uc_hook_add(engine_, &hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                reinterpret_cast<void*>(on_memory), this, 1, 0);
}

simulated_processor::~simulated_processor() {
    // The engine uses the mapping, so it is closed before the memory goes away.
    uc_close(engine_);
    munmap(memory_, address_space);
}

uint32_t simulated_processor::address_of(const std::string& symbol) const {
    return load_address_ + image_.offset_of(symbol);
}

uint32_t simulated_processor::get(int number) const {
    uint32_t value = 0;
    uc_reg_read(engine_, register_id(number), &value);
    return value;
}

void simulated_processor::set(int number, uint32_t value) {
    uc_reg_write(engine_, register_id(number), &value);
}

void simulated_processor::store(uint32_t address, const bytes& data) const {
    std::copy(data.begin(), data.end(), memory(address));
}

uint32_t simulated_processor::cpsr() const {
    uint32_t flags = 0;
    uc_reg_read(engine_, UC_ARM_REG_APSR_NZCV, &flags);
    // The status register is kept in two places: the flags live in Unicorn, where ordinary
    // instructions change them, and the mode and mask bits in control_bits, which only the
    // instructions played here change.
    return (flags & flag_bits) | control_bits;
}

void simulated_processor::set_flags(uint32_t flags) {
    uc_reg_write(engine_, UC_ARM_REG_APSR_NZCV, &flags);
}

// Returns true when the code arrives at `stop`, and false when it ends in a branch to itself
// instead. The end address given to Unicorn cannot be reached, so stopping is left to step().
bool simulated_processor::run(uint32_t start, uint32_t stop) {
    stop_ = stop;
    steps_left_ = step_limit;
    fault_.clear();
    const uc_err error = uc_emu_start(engine_, start, UINT64_MAX, 0, 0);
    // Stopping the engine from a hook is no error to Unicorn, so a complaint shows only in fault_,
    // which is therefore tested as well and preferred in the message.
    require(fault_.empty() && error == UC_ERR_OK,
            (fault_.empty() ? uc_strerror(error) : fault_) + ", at " + hex(last_address_));
    return last_address_ == stop;
}

uint32_t simulated_processor::call(const std::string& routine,
                                   const std::vector<uint32_t>& arguments) {
    // Arguments go into registers from r0 upwards and never onto the stack, so the ARM calling
    // convention allows for four at most.
    for (int i = 0; i < std::ssize(arguments); ++i) {
        set(i, arguments[i]);
    }
    set(lr, return_address);
    require(run(address_of(routine), return_address), routine + " hangs");
    return get(0);
}

// No exception may pass through Unicorn.
void simulated_processor::guarded(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        // The first complaint is kept, since a later one may merely follow from it.
        fault_ = fault_.empty() ? error.what() : fault_;
        uc_emu_stop(engine_);
    }
}

void simulated_processor::access(bool write, uint32_t address, uint32_t size) {
    if (address % size != 0) {
        throw std::runtime_error("unaligned access to " + hex(address));
    }
    write ? observer->on_write(address, size) : observer->on_read(address, size);
}

void simulated_processor::step(uint32_t address) {
    // Recorded before anything can throw, because run() reports this address and compares it with
    // the stop address.
    last_address_ = address;
    if (--steps_left_ == 0) {
        throw std::runtime_error("the code does not end");
    }
    // Comes before the test for the stop address, so the observer also judges the first
    // instruction of code that is jumped to but not run.
    observer->on_execute(address);
    const uint32_t instruction = word(address);
    if (address == stop_ || instruction == branch_to_itself) {
        uc_emu_stop(engine_);
    } else if (address == put_string_) {
        // Only takes a copy of the zero-terminated text that r0 points to; the routine itself then
        // runs as usual.
        printed += reinterpret_cast<const char*>(memory(get(0)));
    } else if (classify(instruction) != system_instruction::none) {
        // Comes before the condition is looked at, so an instruction that the core lacks is
        // refused even when it would not take effect. PC is moved past it before it is played,
        // because HVC and ERET then set PC themselves.
        require_defined(instruction);
        set(pc, address + 4);
        if (condition_holds(instruction, cpsr())) {
            play_system_instruction(instruction, address);
        }
    }
}

bool simulated_processor::has(const std::string& name) const {
    return name == "MIDR" || name == "CTR" || name == "SCTLR" ||
           std::ranges::count(core.cp15, name) != 0;
}

bool simulated_processor::is_surely_set(const std::string& name, uint32_t bit) {
    // A register write may take effect late, until something synchronises it. The bit is therefore
    // certain only if the current value and all those replaced since then have it: after SCTLR
    // goes from 0 to 0x20, bit 5 is in doubt until an ISB.
    const auto [first, end] = superseded_.equal_range(name);
    return (cp15[name] & bit) != 0 &&
           std::all_of(first, end, [&](const auto& old) { return (old.second & bit) != 0; });
}

void simulated_processor::require_defined(uint32_t instruction) {
    switch (classify(instruction)) {
    case system_instruction::cp15:
        require_cp15_defined(instruction);
        break;
    case system_instruction::msr_elr_hyp:
    case system_instruction::eret:
        require(mode() == hyp_mode, "ELR_hyp or ERET outside HYP mode");
        break;
    case system_instruction::hvc:
        require(has("HVBAR"), "this core lacks HVC");
        break;
    case system_instruction::isb:
        require(core.is_armv7, "this core lacks the ISB instruction");
        break;
    default:
        break;
    }
}

void simulated_processor::require_cp15_defined(uint32_t instruction) {
    const std::string& name = cp15_name(instruction);
    const bool belongs_to_hyp_mode = field(instruction, 21, 7) != 0;
    require(has(name), "this core lacks " + name);
    // HYP mode may use all of these registers, user mode none, and the other modes just those
    // whose opc1 is 0.
    require(mode() == hyp_mode || (mode() != user_mode && !belongs_to_hyp_mode),
            name + " in the wrong mode");
    // ARMv7 can disable the CP15 forms of the barriers, and the control register of the current
    // mode decides. Older cores are exempt from this check.
    if (core.is_armv7 && (name == "DSB" || name == "ISB")) {
        const std::string control = mode() == hyp_mode ? "HSCTLR" : "SCTLR";
        require(is_surely_set(control, cp15_barrier_enable),
                name + " while " + control + ".CP15BEN may be clear");
    }
    if (name == "ICH_HCR") {
        require(is_surely_set("ICC_HSRE", gic_register_enable),
                "ICH_HCR while ICC_HSRE.SRE may be clear");
    }
}

void simulated_processor::play_system_instruction(uint32_t instruction, uint32_t address) {
    const bool uses_spsr = field(instruction, 22, 1) != 0;
    const int source = static_cast<int>(field(instruction, 0));
    switch (classify(instruction)) {
    case system_instruction::mrs:
        set(static_cast<int>(field(instruction, 12)), uses_spsr ? spsr[mode()] : cpsr());
        break;
    case system_instruction::msr:
        if (uses_spsr) {
            spsr[mode()] = get(source);
        } else {
            require(mode() != hyp_mode && mode() != user_mode, "MSR cannot leave this mode");
            // Just the low byte changes, which holds the mode and the interrupt masks, whatever
            // fields the instruction names.
            control_bits = (control_bits & ~0xFFU) | (get(source) & 0xFF);
        }
        break;
    case system_instruction::msr_elr_hyp:
        elr_hyp_ = get(source);
        break;
    case system_instruction::hvc:
        require(cp15.contains("HVBAR") && cp15["HVBAR"] % 32 == 0, "HVC without aligned vectors");
        spsr[hyp_mode] = cpsr();
        elr_hyp_ = address + 4;
        set(pc, cp15["HVBAR"] + (mode() == hyp_mode ? 0x08 : 0x14));
        control_bits = 0x1C0 | hyp_mode;
        // Taking an exception synchronises earlier register writes as an ISB does, so their old
        // values are forgotten; the same goes for ERET.
        superseded_.clear();
        break;
    case system_instruction::eret:
        // The saved status is split up again, the flags going to Unicorn and the rest to
        // control_bits.
        control_bits = spsr[hyp_mode] & ~flag_bits;
        set_flags(spsr[hyp_mode]);
        set(pc, elr_hyp_);
        superseded_.clear();
        break;
    case system_instruction::isb:
        operations += "isb ";
        superseded_.clear();
        break;
    default:
        play_cp15(instruction);
    }
}

void simulated_processor::play_cp15(uint32_t instruction) {
    const std::string& name = cp15_name(instruction);
    const uint32_t crn = field(instruction, 16);
    const int number = static_cast<int>(field(instruction, 12));

    if (name == "TEST_FLUSH") {
        operations += name + " ";
        // This operation answers in the flags: the zero flag is set once no dirty line is left, so
        // the code can repeat it while ne holds.
        set_flags(observer->test_and_clean() ? zero_flag : 0);
    } else if (field(instruction, 20, 1) != 0) {
        set(number, cp15[name]);
    } else {
        const uint32_t value = get(number);
        // What is written through CRn 7 and 8 is a cache or TLB operation. It has no old value
        // that could linger, so it is not added to superseded_.
        const bool is_register = crn != 7 && crn != 8;
        const bool has_operand = is_register || name == "DCCIMVAC" || name == "FLUSH_INDEX";
        // The log shows the operand only where it matters, in hexadecimal without the leading 0x;
        // for other operations the source register's contents mean nothing.
        operations += has_operand ? name + "=" + hex(value).substr(2) + " " : name + " ";
        if (const uint32_t old = std::exchange(cp15[name], value); is_register) {
            superseded_.emplace(name, old);
        } else if (name == "ISB") {
            superseded_.clear();
        }
        observer->on_operation(name, value);
    }
}
