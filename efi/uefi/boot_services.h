#pragma once

#include "efi/uefi/device_path.h"
#include "efi/uefi/memory.h"

inline constexpr uint32_t EVT_TIMER = 0x80000000;

enum EFI_TIMER_DELAY : uint32_t { TimerRelative = 2 };
enum EFI_LOCATE_SEARCH_TYPE : uint32_t { ByProtocol = 2 };

struct EFI_BOOT_SERVICES {
    EFI_TABLE_HEADER Hdr;
    void *RaiseTPL, *RestoreTPL;
    EFI_STATUS(*AllocatePages)
    (EFI_ALLOCATE_TYPE, EFI_MEMORY_TYPE, UINTN pages, EFI_PHYSICAL_ADDRESS* address);
    EFI_STATUS (*FreePages)(EFI_PHYSICAL_ADDRESS address, UINTN pages);
    EFI_STATUS(*GetMemoryMap)
    (UINTN* map_size, EFI_MEMORY_DESCRIPTOR* map, UINTN* map_key, UINTN* descriptor_size,
     uint32_t* descriptor_version);
    EFI_STATUS (*AllocatePool)(EFI_MEMORY_TYPE, UINTN size, void** buffer);
    EFI_STATUS (*FreePool)(void* buffer);
    EFI_STATUS(*CreateEvent)
    (uint32_t type, UINTN priority, void (*notify)(EFI_EVENT, void*), void* context,
     EFI_EVENT* event);
    EFI_STATUS (*SetTimer)(EFI_EVENT, EFI_TIMER_DELAY, uint64_t units_of_100_ns);
    EFI_STATUS (*WaitForEvent)(UINTN count, EFI_EVENT* events, UINTN* index);
    void* SignalEvent;
    EFI_STATUS (*CloseEvent)(EFI_EVENT);
    void *CheckEvent, *InstallProtocolInterface, *ReinstallProtocolInterface;
    void* UninstallProtocolInterface;
    EFI_STATUS (*HandleProtocol)(EFI_HANDLE, const EFI_GUID* protocol, void** instance);
    void *Reserved, *RegisterProtocolNotify;
    EFI_STATUS(*LocateHandle)
    (EFI_LOCATE_SEARCH_TYPE, const EFI_GUID* protocol, void* search_key, UINTN* buffer_size,
     EFI_HANDLE* buffer);
    EFI_STATUS(*LocateDevicePath)
    (const EFI_GUID* protocol, const EFI_DEVICE_PATH_PROTOCOL** path, EFI_HANDLE* device);
    EFI_STATUS (*InstallConfigurationTable)(const EFI_GUID*, void* table);
    void *LoadImage, *StartImage, *Exit, *UnloadImage;
    EFI_STATUS (*ExitBootServices)(EFI_HANDLE image, UINTN map_key);
    void* GetNextMonotonicCount;
    EFI_STATUS (*Stall)(UINTN microseconds);
    void *SetWatchdogTimer, *ConnectController;
    EFI_STATUS (*DisconnectController)(EFI_HANDLE controller, EFI_HANDLE driver, EFI_HANDLE child);
    void *OpenProtocol, *CloseProtocol, *OpenProtocolInformation, *ProtocolsPerHandle;
    void* LocateHandleBuffer;
    EFI_STATUS (*LocateProtocol)(const EFI_GUID* protocol, void* registration, void** instance);
};
static_assert(on_arm(offsetof(EFI_BOOT_SERVICES, AllocatePages) == 0x20));
static_assert(on_arm(offsetof(EFI_BOOT_SERVICES, HandleProtocol) == 0x58));
static_assert(on_arm(offsetof(EFI_BOOT_SERVICES, ExitBootServices) == 0x80));
static_assert(on_arm(offsetof(EFI_BOOT_SERVICES, DisconnectController) == 0x94));
static_assert(on_arm(offsetof(EFI_BOOT_SERVICES, LocateProtocol) == 0xAC));
