#!/bin/sh
# Builds the library alone (no programs, no tests) in Release and installs
# it with the default component: the package the consumer checks take up.
# Checks that the install holds only the library and names no folder of the
# machine that built it.
# usage: release_library.sh CMAKE CXX SOURCE_DIR WORK_DIR
set -eu
cmake=$1 cxx=$2 source=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
. "$(dirname "$0")/quietly.sh"
quietly "$work/configure.log" "$cmake" -S "$source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
    -DCASERUNNER_PROGRAMS=OFF -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER="$cxx"
quietly "$work/build.log" "$cmake" --build "$work/build" -j 2
quietly "$work/install.log" "$cmake" --install "$work/build" --prefix "$work/prefix"
cd "$work/prefix"
for unwanted in bin include/caserunner/parser lib/libcaserunner_parser.a; do
    if [ -e "$unwanted" ]; then echo "the library install holds $unwanted"; exit 1; fi
done
for wanted in include/caserunner/cases.hpp lib/libcaserunner.a lib/libcaserunner_support.a lib/libcaserunner_main.a \
    lib/cmake/caserunner/caserunner-config.cmake lib/pkgconfig/caserunner.pc lib/pkgconfig/caserunner-main.pc; do
    if [ ! -e "$wanted" ]; then echo "the library install lacks $wanted"; exit 1; fi
done
for path in "$source" "$work" "$(dirname "$(readlink -f "$(command -v "$cxx")")")"; do
    if found=$(grep -r -a -l -F "$path" .); then
        printf 'installed files name %s:\n%s\n' "$path" "$found"
        exit 1
    fi
done
echo "library install: $(du -sk . | cut -f1) KiB in $(find . -type f | wc -l) files"
