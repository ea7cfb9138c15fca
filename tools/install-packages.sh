#!/bin/bash
# install-packages.sh PACKAGE...
# Installs those of the Debian packages that are missing; otherwise touches nothing.
source tools/common.sh

# A parallel make runs several of these, and apt does not queue.
exec 9<"$0"
flock 9

missing=()
for package in "$@"; do
    status=$(dpkg-query -W -f '${db:Status-Status}\n' "$package" 2>/dev/null || true)
    grep -qx installed <<<"$status" || missing+=("$package")
done
((${#missing[@]})) || exit 0

as_root=()
((EUID == 0)) || as_root=(sudo)
echo "Installing missing Debian packages${as_root:+ through sudo}: ${missing[*]}"
"${as_root[@]}" apt-get -qq update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get -qq install --no-install-recommends "${missing[@]}" >/dev/null
