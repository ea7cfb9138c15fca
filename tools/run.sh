#!/bin/bash
# run.sh IMAGE FIRMWARE CMDLINE INITRD
# Boots an image that holds the test kernel in QEMU. Fails if that kernel does not report.
source tools/common.sh
image=$1 firmware=$2 cmdline=$3 initrd=$4
time_limit=45

make_scratch
qemu=(qemu-system-arm -M virt,highmem=off -cpu cortex-a15 -m 512 -display none -nodefaults
    -chardev stdio,id=console,mux=on -serial chardev:console
    -semihosting-config enable=on,chardev=console -kernel "$image")
[[ -z $cmdline ]] || qemu+=(-append "$cmdline")
if [[ -n $initrd ]]; then
    [[ -f $initrd && -r $initrd ]] || fail "the initial RAM disk '$initrd' is not a readable file"
    qemu+=(-initrd "$initrd")
fi

case $firmware in
"") ;;
uefi)
    cp /usr/share/AAVMF/AAVMF32_VARS.fd "$scratch/variables.fd"
    qemu+=(-drive if=pflash,format=raw,readonly=on,file=/usr/share/AAVMF/AAVMF32_CODE.fd
        -drive "if=pflash,format=raw,file=$scratch/variables.fd"
        -device virtio-rng-pci -device ramfb)
    ;;
*) fail "FIRMWARE is 'uefi' or empty, not '$firmware'" ;;
esac

# The firmware's escape sequences would clear the terminal.
timeout --foreground "$time_limit" "${qemu[@]}" </dev/null |
    sed -u -e 's/\x1b\[[0-9;=?]*[a-zA-Z]//g' -e 's/\r//g' | tee "$scratch/console" || true
grep -q '^kernel: done' "$scratch/console" || fail "the kernel was not reached"
