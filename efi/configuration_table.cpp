#include "efi/configuration_table.h"

#include "efi/firmware.h"
#include "lib/string.h"

void* find_configuration_table(EFI_GUID guid) {
    const auto count = static_cast<int32_t>(system_table_ptr->NumberOfTableEntries);
    const EFI_CONFIGURATION_TABLE* tables = system_table_ptr->ConfigurationTable;
    for (int32_t i = 0; i < count; ++i) {
        if (memcmp(&tables[i].VendorGuid, &guid, sizeof(guid)) == 0) {
            return tables[i].VendorTable;
        }
    }
    return nullptr;
}

EFI_STATUS install_configuration_table(const EFI_GUID& guid, void* record) {
    return boot_services().InstallConfigurationTable(&guid, record);
}

void withdraw_configuration_table(const EFI_GUID& guid, void* record) {
    if (install_configuration_table(guid, nullptr) == EFI_SUCCESS) {
        free_pool(record);
    }
}
