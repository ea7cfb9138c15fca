// libfdt, and what both roads need in order to call it safely.
#pragma once

extern "C" {
#include <libfdt.h>

// Makes libfdt's stack protector work at the current load address. Call it before any libfdt call.
void prepare_libfdt();
}

// False for a tree that libfdt must not be given: one whose structure block it would walk for ever
// or backwards, or whose blocks it would read at unaligned addresses. Any other damage passes, as
// libfdt reports that by itself. The tree's address is a multiple of 8.
[[nodiscard]] bool tree_structure_advances(const void* tree);
