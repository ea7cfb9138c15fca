// Text to numbers. Nothing here skips white space, accepts '+' or reports an error, and overflow
// wraps. Where `end` is not null it receives the first character that was not consumed.
#pragma once

#include <stdint.h>

// Base 0 means 16 behind "0x", 8 behind "0", and otherwise 10.
uint64_t parse_unsigned(const char* text, const char** end, uint32_t base);
int32_t parse_signed(const char* text, const char** end, uint32_t base);

// A number with one of the binary suffixes K, M, G, T, P and E, in either case, or with none.
uint64_t parse_size_with_suffix(const char* text, const char** end);

enum int_list_item { item_none, item_last, item_before_comma, item_before_dash };

// Reads one number and the comma behind it. `value` may be null.
int_list_item parse_int_list_item(const char** cursor, int32_t* value);

// Reads a list such as "1,3-5,7" into the elements from 1 on and its length into element 0, and
// returns where it stopped. A capacity of 0 only counts. After a range that did not fit, the length
// exceeds what was stored.
const char* parse_int_list(const char* text, int32_t capacity, int32_t* array);
