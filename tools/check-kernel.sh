#!/bin/bash
# check-kernel.sh KERNEL OUT
# Prints the reason why no image can be made from KERNEL into OUT, or nothing.
kernel=$1 out=$2

if [[ -z $kernel || -z $out ]]; then
    echo "usage: make image KERNEL=file OUT=file"
elif [[ ! -e $kernel ]]; then
    echo "the kernel '$kernel' does not exist"
elif [[ ! -f $kernel ]] || ! head -c1 2>/dev/null <"$kernel" >/dev/null; then
    echo "the kernel '$kernel' is not a readable file"
elif [[ ! -s $kernel ]]; then
    echo "the kernel '$kernel' is empty"
elif (($(stat -Lc %s -- "$kernel") >= 1 << 32)); then
    echo "the kernel '$kernel' does not fit a 32-bit address space"
elif [[ $kernel -ef $out ]]; then
    echo "the image '$out' would replace the kernel"
elif [[ -e $out && ! -f $out ]]; then
    echo "the image '$out' exists and is not a regular file"
fi
