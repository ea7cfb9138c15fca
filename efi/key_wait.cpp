#include "efi/key_wait.h"

#include "efi/firmware.h"

EFI_STATUS wait_for_key_or_timeout(uint32_t microseconds, EFI_INPUT_KEY& key) {
    constexpr uint64_t timer_units_per_microsecond = 10;
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* input = system_table_ptr->ConIn;
    if (input == nullptr) {
        return EFI_UNSUPPORTED;
    }
    EFI_BOOT_SERVICES& services = boot_services();
    EFI_EVENT timer = nullptr;
    EFI_STATUS status = services.CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &timer);
    if (status != EFI_SUCCESS) {
        return status;
    }
    EFI_EVENT events[] = {input->WaitForKey, timer};
    UINTN signalled = 0;
    status = services.SetTimer(timer, TimerRelative, microseconds * timer_units_per_microsecond);
    if (status == EFI_SUCCESS) {
        status = services.WaitForEvent(2, events, &signalled);
    }
    if (status == EFI_SUCCESS) {
        status = signalled == 0 ? input->ReadKeyStroke(input, &key) : EFI_TIMEOUT;
    }
    services.CloseEvent(timer);
    return status;
}
