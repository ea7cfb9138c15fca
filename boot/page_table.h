/* Section descriptors of the short-descriptor translation table format. */
#pragma once

#define SECTION_SHIFT 20
#define SECTION_TYPE 0x002
#define SECTION_BUFFERABLE 0x004
#define SECTION_CACHEABLE 0x008
#define SECTION_BIT_4 0x010 /* must be one before ARMv6; execute-never on ARMv7 */
#define SECTION_FULL_ACCESS 0xC00

/* The attribute bits that build_flat_page_table takes for its cacheable entries. */
#define V7_CACHED_SECTION (SECTION_TYPE | SECTION_BUFFERABLE | SECTION_CACHEABLE)
#define V4_CACHED_SECTION (V7_CACHED_SECTION | SECTION_BIT_4)
