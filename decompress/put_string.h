#pragma once

// The loader knows no console, so this shows nothing. It has a file of its own so that the calls
// and their texts stay in the image, where a debugger can see them.
extern "C" void put_string(const char* text);
