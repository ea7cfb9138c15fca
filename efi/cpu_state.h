// Tells the kernel in which state the firmware ran the application.
#pragma once

#include "efi/uefi/base.h"

inline constexpr EFI_GUID KOVRA_EFI_CPU_STATE_TABLE_GUID =
    make_guid("EF79E4AA-3C3D-4989-B902-07A943E550D2");

// In HYP mode the control register is HSCTLR.
struct cpu_state_record {
    uint32_t entry_cpsr;
    uint32_t entry_sctlr;
    uint32_t exit_cpsr;
    uint32_t exit_sctlr;
};
static_assert(sizeof(cpu_state_record) == 16);

// Publishes the record, and refuses a processor without LPAE.
[[nodiscard]] EFI_STATUS check_cpu_state_at_entry();

// Calls no firmware service.
void record_cpu_state_at_exit();
