// Included ahead of every C++ file of the image. A hidden symbol is reached relative to the program
// counter; any other would need a slot that holds its absolute address.
#pragma once

#pragma GCC visibility push(hidden)
