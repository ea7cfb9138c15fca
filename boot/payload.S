/* Assembled for each image, with the stream in the working folder and KERNEL_SIZE defined. */
#include "lib/assembly.h"

    .section .payload, "a", %progbits
label payload_start
label payload
    .incbin "payload.xz"
label size_word
    .4byte  KERNEL_SIZE             /* at any alignment */
label payload_end
