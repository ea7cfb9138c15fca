#!/bin/bash
# link-image.sh STREAM KERNEL_SIZE OUT ELF [OBJECT...]
# Links the loader, and any further objects, around an XZ stream. OUT changes only if every rule of
# the layout holds. KERNEL_BUILD_VALUE, from the environment, is the extension table's fourth word.
source tools/common.sh
stream=$1 kernel_size=$2 out=$3 elf=$4
extra_objects=("${@:5}")

build_value=${KERNEL_BUILD_VALUE:-0x38F78}
if ! [[ $build_value =~ ^(0[xX][0-9a-fA-F]{1,8}|0|[1-9][0-9]{0,9})$ ]] || ((build_value >> 32)); then
    fail "KERNEL_BUILD_VALUE '$build_value' is not a 32-bit number"
fi

make_scratch
cp -- "$stream" "$scratch/payload.xz"
# The assembler looks for the stream in its working folder first.
root=$PWD
(cd "$scratch" && "${CROSS}gcc" -march=armv4 -I "$root" -DKERNEL_SIZE="$kernel_size" \
    -c "$root/boot/payload.S" -o payload.o)

# link NAME BASE
link() {
    "${CROSS}ld" --fatal-warnings --no-warn-rwx-segments -z noexecstack \
        --defsym link_base="$2" --defsym kernel_build_value="$build_value" \
        -T "$BUILD/arm/image.ld" "$BUILD/arm/loader.o" "$scratch/payload.o" \
        "${extra_objects[@]}" -o "$scratch/$1.elf"
    "${CROSS}objcopy" -O binary "$scratch/$1.elf" "$scratch/$1.img"
}
link image 0
link moved 0x12345000

# A byte that depends on where the image is linked is part of an absolute address.
first_allowed=$(symbol_value "$scratch/image.elf" global_pointer_table)
end_of_allowed=$(symbol_value "$scratch/image.elf" libfdt_guard_slot_end)
while read -r byte_number _; do
    offset=$((byte_number - 1))
    if ((offset < first_allowed || offset >= end_of_allowed)); then
        fail "layout: an absolute address outside global_pointer_table," \
            "at offset $(printf %#x $((offset & ~3)))"
    fi
done < <(cmp -l "$scratch/image.img" "$scratch/moved.img")

mv -T -- "$scratch/image.elf" "$elf"

# The rename within OUT's own folder is what makes the replacement all or nothing.
mkdir -p -- "$(dirname -- "$out")"
staged=$(mktemp -- "$out.XXXXXX")
trap 'rm -rf -- "$scratch" "$staged"' EXIT
cat "$scratch/image.img" >"$staged"
chmod =rw -- "$staged"
mv -fT -- "$staged" "$out"
