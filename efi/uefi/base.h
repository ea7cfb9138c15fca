// The basic types of UEFI on 32-bit ARM. The declarations in this folder go only as far as the
// application uses them; a service that it never calls is an untyped pointer.
#pragma once

#include <stddef.h>
#include <stdint.h>

using UINTN = uint32_t;
using CHAR16 = char16_t;
using BOOLEAN = uint8_t;
using EFI_STATUS = UINTN;
using EFI_HANDLE = void*;
using EFI_EVENT = void*;
using EFI_PHYSICAL_ADDRESS = uint64_t;

inline constexpr EFI_STATUS EFI_SUCCESS = 0;
inline constexpr EFI_STATUS EFI_LOAD_ERROR = 0x80000001;
inline constexpr EFI_STATUS EFI_INVALID_PARAMETER = 0x80000002;
inline constexpr EFI_STATUS EFI_UNSUPPORTED = 0x80000003;
inline constexpr EFI_STATUS EFI_BUFFER_TOO_SMALL = 0x80000005;
inline constexpr EFI_STATUS EFI_OUT_OF_RESOURCES = 0x80000009;
inline constexpr EFI_STATUS EFI_NOT_FOUND = 0x8000000E;
inline constexpr EFI_STATUS EFI_TIMEOUT = 0x80000012;
inline constexpr EFI_STATUS EFI_END_OF_FILE = 0x8000001F;

// A pointer to a function of the firmware.
template <typename Signature>
using service = Signature*;

// For the sizes and offsets of records that hold pointers, which are wider on a host.
consteval bool on_arm(bool layout_holds) {
    return layout_holds || sizeof(void*) != 4;
}

struct EFI_GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(EFI_GUID) == 16);

// From the registry format, in upper case: "01234567-89AB-CDEF-0123-456789ABCDEF".
consteval EFI_GUID make_guid(const char (&text)[37]) {
    const char* next = text;
    const auto take = [&next](int digits) {
        next += *next == '-' ? 1 : 0;
        uint32_t value = 0;
        for (; digits != 0; --digits, ++next) {
            value = value * 16 + (*next <= '9' ? *next - '0' : *next - 'A' + 10);
        }
        return value;
    };
    EFI_GUID guid = {take(8), static_cast<uint16_t>(take(4)), static_cast<uint16_t>(take(4)), {}};
    for (uint8_t& byte : guid.Data4) {
        byte = static_cast<uint8_t>(take(2));
    }
    return guid;
}

struct EFI_TABLE_HEADER {
    uint64_t Signature;
    uint32_t Revision;
    uint32_t HeaderSize;
    uint32_t CRC32;
    uint32_t Reserved;
};
static_assert(sizeof(EFI_TABLE_HEADER) == 24);
