#pragma once

#include "efi/uefi/device_path.h"
#include "efi/uefi/memory.h"

inline constexpr uint32_t EVT_TIMER = 0x80000000;

enum EFI_TIMER_DELAY : uint32_t { TimerRelative = 2 };
enum EFI_LOCATE_SEARCH_TYPE : uint32_t { ByProtocol = 2 };

struct EFI_BOOT_SERVICES {
    EFI_TABLE_HEADER Hdr;
    void *RaiseTPL, *RestoreTPL;
    service<EFI_STATUS(EFI_ALLOCATE_TYPE, EFI_MEMORY_TYPE, UINTN pages,
                       EFI_PHYSICAL_ADDRESS* address)>
        AllocatePages;
    service<EFI_STATUS(EFI_PHYSICAL_ADDRESS address, UINTN pages)> FreePages;
    service<EFI_STATUS(UINTN* map_size, EFI_MEMORY_DESCRIPTOR* map, UINTN* map_key,
                       UINTN* descriptor_size, uint32_t* descriptor_version)>
        GetMemoryMap;
    service<EFI_STATUS(EFI_MEMORY_TYPE, UINTN size, void** buffer)> AllocatePool;
    service<EFI_STATUS(void* buffer)> FreePool;
    service<EFI_STATUS(uint32_t type, UINTN priority, void (*notify)(EFI_EVENT, void*),
                       void* context, EFI_EVENT* event)>
        CreateEvent;
    service<EFI_STATUS(EFI_EVENT, EFI_TIMER_DELAY, uint64_t units_of_100_ns)> SetTimer;
    service<EFI_STATUS(UINTN count, EFI_EVENT* events, UINTN* index)> WaitForEvent;
    void* SignalEvent;
    service<EFI_STATUS(EFI_EVENT)> CloseEvent;
    void *CheckEvent, *InstallProtocolInterface, *ReinstallProtocolInterface;
    void* UninstallProtocolInterface;
    service<EFI_STATUS(EFI_HANDLE, const EFI_GUID* protocol, void** instance)> HandleProtocol;
    void *Reserved, *RegisterProtocolNotify;
    service<EFI_STATUS(EFI_LOCATE_SEARCH_TYPE, const EFI_GUID* protocol, void* search_key,
                       UINTN* buffer_size, EFI_HANDLE* buffer)>
        LocateHandle;
    service<EFI_STATUS(const EFI_GUID* protocol, const EFI_DEVICE_PATH_PROTOCOL** path,
                       EFI_HANDLE* device)>
        LocateDevicePath;
    service<EFI_STATUS(const EFI_GUID*, void* table)> InstallConfigurationTable;
    void *LoadImage, *StartImage, *Exit, *UnloadImage;
    service<EFI_STATUS(EFI_HANDLE image, UINTN map_key)> ExitBootServices;
    void* GetNextMonotonicCount;
    service<EFI_STATUS(UINTN microseconds)> Stall;
    void *SetWatchdogTimer, *ConnectController;
    service<EFI_STATUS(EFI_HANDLE controller, EFI_HANDLE driver, EFI_HANDLE child)>
        DisconnectController;
    void *OpenProtocol, *CloseProtocol, *OpenProtocolInformation, *ProtocolsPerHandle;
    void* LocateHandleBuffer;
    service<EFI_STATUS(const EFI_GUID* protocol, void* registration, void** instance)>
        LocateProtocol;
};
static_assert(on_arm(offsetof(EFI_BOOT_SERVICES, AllocatePages) == 0x20));
static_assert(on_arm(offsetof(EFI_BOOT_SERVICES, HandleProtocol) == 0x58));
static_assert(on_arm(offsetof(EFI_BOOT_SERVICES, ExitBootServices) == 0x80));
static_assert(on_arm(offsetof(EFI_BOOT_SERVICES, DisconnectController) == 0x94));
static_assert(on_arm(offsetof(EFI_BOOT_SERVICES, LocateProtocol) == 0xAC));
