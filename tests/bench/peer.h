/* Where the peer finds things in the RAM of QEMU's "virt" board. Its stack lies below its code. */
#pragma once

#define PEER_CODE 0x41000000
#define PEER_STREAM 0x42000000
#define PEER_OUTPUT 0x44000000
#define PEER_HEAP 0x48000000
