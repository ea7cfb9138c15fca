#!/bin/bash
# make-image.sh KERNEL OUT ELF
# Compresses the kernel and links the loader around it.
source tools/common.sh
kernel=$1 out=$2 elf=$3

# One copy is both measured and compressed, even if the kernel is being rebuilt meanwhile.
make_scratch
cat <"$kernel" >"$scratch/kernel"
size=$(stat -c %s "$scratch/kernel")

# One thread gives one block without sizes in its header. The user's own xz settings stay out.
env -u XZ_OPT -u XZ_DEFAULTS xz --threads=1 --check=crc32 --arm --lzma2=dict=32MiB "$scratch/kernel"
tools/link-image.sh "$scratch/kernel.xz" "$size" "$out" "$elf"

limit=$(symbol_value "$elf" uefi_max_kernel_size)
if ((size > limit)); then
    echo "warning: the kernel is larger than $((limit)) bytes;" \
        "this image boots only from a boot loader, not under UEFI" >&2
fi
echo "$out: $(stat -Lc %s -- "$out") bytes, with a kernel of $size bytes; symbols in $elf"
