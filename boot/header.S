/* The file's two faces: the words that a boot loader reads and runs, and the PE/COFF headers for
 * UEFI firmware. The values that depend on the layout come from the linker script. */
#include "boot/layout.h"
#include "lib/assembly.h"

#define EFI_IMAGE_MACHINE_ARMTHUMB_MIXED        0x01C2
#define EFI_IMAGE_SUBSYSTEM_EFI_APPLICATION     10
#define FILE_EXECUTABLE                         0x0002
#define FILE_LINE_NUMBERS_STRIPPED              0x0004
#define FILE_32_BIT_MACHINE                     0x0100
#define FILE_DEBUG_STRIPPED                     0x0200
#define PE32_MAGIC                              0x010B
#define DATA_DIRECTORIES                        6
#define SECTION_CODE                            0x00000020
#define SECTION_INITIALISED_DATA                0x00000040
#define SECTION_EXECUTE                         0x20000000
#define SECTION_READ                            0x40000000
#define SECTION_WRITE                           0x80000000

routine boot_header, .header
    .rept 2
    eor     r5, r5, #0x4D000        /* its first two bytes are "MZ"; the second undoes the first */
    .endr
    .rept 6
    mov     r0, r0
    .endr
    b       loader_head
label boot_magic
    .word   BOOT_MAGIC
    .word   0                       /* start address: any */
    .word   image_end_offset
    .word   0x04030201              /* byte order */
    .ascii  "EEEE"                  /* the offset of an extension table follows */
    .word   extension_table_offset
    .word   pe_header - boot_header
end_routine

label pe_header
    .ascii  "PE\0\0"
    .short  EFI_IMAGE_MACHINE_ARMTHUMB_MIXED
    .short  2                       /* NumberOfSections */
    .word   0, 0, 0                 /* TimeDateStamp, PointerToSymbolTable, NumberOfSymbols */
    .short  .Lsection_headers - .Loptional_header
    .short  FILE_EXECUTABLE | FILE_LINE_NUMBERS_STRIPPED | FILE_32_BIT_MACHINE | FILE_DEBUG_STRIPPED

.Loptional_header:
    .short  PE32_MAGIC
    .byte   2, 20                   /* linker version */
    .word   text_size               /* SizeOfCode */
    .word   data_virtual_size       /* SizeOfInitializedData */
    .word   0                       /* SizeOfUninitializedData */
    .word   uefi_image_entry_offset /* AddressOfEntryPoint */
    .word   HEADERS_SIZE            /* BaseOfCode */
    .word   data_start_offset       /* BaseOfData */
    .word   0                       /* ImageBase */
    .word   SECTION_ALIGNMENT
    .word   FILE_ALIGNMENT
    .short  0, 0                    /* operating system version */
    .short  1, 0                    /* image version */
    .short  0, 0                    /* subsystem version */
    .word   0                       /* Win32VersionValue */
    .word   image_virtual_size      /* SizeOfImage */
    .word   HEADERS_SIZE
    .word   0                       /* CheckSum */
    .short  EFI_IMAGE_SUBSYSTEM_EFI_APPLICATION
    .short  0                       /* DllCharacteristics */
    .word   0, 0, 0, 0              /* stack and heap sizes */
    .word   0                       /* LoaderFlags */
    .word   DATA_DIRECTORIES
    .space  DATA_DIRECTORIES * 8    /* no relocations; a signing tool fills in the certificate */

/* A section's address is also its offset in the file. */
.macro section_header name, start, virtual_size, file_size, characteristics
1:  .ascii  "\name"
    .org    1b + 8
    .word   \virtual_size, \start, \file_size, \start
    .word   0, 0, 0                 /* relocations and line numbers */
    .word   \characteristics
.endm

.Lsection_headers:
    section_header .text, HEADERS_SIZE, text_size, text_size, \
        (SECTION_CODE | SECTION_EXECUTE | SECTION_READ)
    section_header .data, data_start_offset, data_virtual_size, data_file_size, \
        (SECTION_INITIALISED_DATA | SECTION_READ | SECTION_WRITE)

    .rept 2
    armv7   nop
    .endr
    .org    HEADERS_SIZE

/* Tagged entries for boot loaders, each beginning with its length in words. */
    .section .extension_table, "a", %progbits
    .balign 4
label extension_table
    .word   (.Lend_of_entries - extension_table) / 4
    .ascii  "KLSZ"
    .word   size_word_offset
    .word   kernel_build_value
    .word   KERNEL_OFFSET
    .word   LOADER_HEAP_SIZE
.Lend_of_entries:
    .word   0
