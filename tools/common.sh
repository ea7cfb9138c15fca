# Sourced by the other scripts. They all run from the root of the checkout.
set -euo pipefail

BUILD=${BUILD:-build}
CROSS=arm-none-eabi-

fail() {
    echo "error: $*" >&2
    exit 1
}

# Sets $scratch to a new folder inside the build folder that goes away with the script.
make_scratch() {
    mkdir -p "$BUILD"
    scratch=$(mktemp -d "$BUILD/scratch.XXXXXX")
    trap 'rm -rf "$scratch"' EXIT
}

# symbol_value ELF NAME
symbol_value() {
    "${CROSS}nm" "$1" | awk -v name="$2" '$3 == name { print "0x" $1 }'
}
