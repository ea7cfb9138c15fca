// Device trees as input, and what can be read from one.
#pragma once

#include <map>

#include "tests/support/data.h"

// `root` is the content of the root node in dtc's source format; `prologue` goes in front of it.
bytes compile_tree(const std::string& root, const std::string& prologue = "");

// A root with one cell each for addresses and sizes, and one bank of RAM.
bytes tree_with_ram(uint32_t start, uint32_t size);

// The tree with another value in the length field of its root's first property.
bytes with_first_property_length(bytes tree, uint32_t length);

// Throws when the tree is not sound or lacks the node.
std::map<std::string, bytes> properties_of(const void* tree, const char* path);

// A big-endian value of exactly this size.
uint64_t number_in(const bytes& value, size_t size);
