#include "efi/cpu_state.h"

#include "boot/processor.h"
#include "efi/configuration_table.h"
#include "efi/console.h"
#include "efi/firmware.h"
#include "efi/system_registers.h"

namespace {

cpu_state_record* cpu_state_record_ptr = nullptr;

bool is_hyp_mode(uint32_t cpsr) {
    return (cpsr & MODE_MASK) == MODE_HYP;
}

uint32_t read_control_register(uint32_t cpsr) {
    return is_hyp_mode(cpsr) ? read_hsctlr() : read_sctlr();
}

// The field is a signed number, and 5 is the first value with long descriptors.
bool has_lpae() {
    const uint32_t vmsa = read_id_mmfr0() & ID_MMFR0_VMSA;
    return vmsa >= 5 && vmsa <= 7;
}

}  // namespace

EFI_STATUS check_cpu_state_at_entry() {
    const uint32_t cpsr = read_cpsr();
    const uint32_t control = read_control_register(cpsr);
    log_printf(LEVEL_INFO "Entering in %s mode with MMU %sabled\n",
               is_hyp_mode(cpsr) ? "HYP" : "SVC", (control & SCTLR_M) != 0 ? "en" : "dis");

    EFI_STATUS status = allocate_pool(sizeof(cpu_state_record), cpu_state_record_ptr);
    if (status != EFI_SUCCESS) {
        log_printf(LEVEL_ERROR "ERROR: allocate_pool() failed\n");
        return status;
    }
    cpu_state_record_ptr->entry_cpsr = cpsr;
    cpu_state_record_ptr->entry_sctlr = control;
    status = install_configuration_table(KOVRA_EFI_CPU_STATE_TABLE_GUID, cpu_state_record_ptr);
    if (status != EFI_SUCCESS) {
        log_printf(LEVEL_ERROR "ERROR: install_configuration_table() failed\n");
        free_pool(cpu_state_record_ptr);
        return status;
    }

    if (!has_lpae()) {
        log_printf(LEVEL_ERROR "ERROR: This LPAE kernel is not supported by your CPU\n");
        withdraw_configuration_table(KOVRA_EFI_CPU_STATE_TABLE_GUID, cpu_state_record_ptr);
        return EFI_UNSUPPORTED;
    }
    return EFI_SUCCESS;
}

void record_cpu_state_at_exit() {
    const uint32_t cpsr = read_cpsr();
    cpu_state_record_ptr->exit_cpsr = cpsr;
    cpu_state_record_ptr->exit_sctlr = read_control_register(cpsr);
}
