#!/bin/bash
# fetch-armel.sh PACKAGE FOLDER
# Unpacks Debian's armel build of a package into FOLDER. apt works on a private state, so the
# machine's own architectures and package lists stay as they are, and no root is needed.
source tools/common.sh
package=$1 folder=$2

echo "Downloading the Debian package $package for armel into $folder"
make_scratch
mkdir -p "$scratch"/{lists,cache/archives}/partial "$(dirname "$folder")"
(
    cd "$scratch"
    apt=(apt-get -qq -o APT::Architecture=armel -o APT::Architectures=armel
        -o "Dir::State::lists=$PWD/lists" -o "Dir::Cache=$PWD/cache"
        -o Dir::State::status=/dev/null -o "APT::Sandbox::User=$(id -un)")
    "${apt[@]}" update
    "${apt[@]}" download "$package"
    dpkg-deb -x ./*.deb unpacked
)
rm -rf "$folder"
mv "$scratch/unpacked" "$folder"
