#!/bin/sh
# Builds the consumer project one way and runs its cases under CTest (or
# make): every case must pass.
# usage: consumer.sh MODE CMAKE CTEST CXX CLANGXX SOURCE_DIR PACKAGE_DIR WORK_DIR
#   MODE: clang (clang++ over the GCC-built package), moved (the package
#   moved to another prefix), debug (a Debug build over the Release package),
#   make (a Makefile with pkg-config), subdirectory, fetchcontent.
set -eu
mode=$1 cmake=$2 ctest=$3 cxx=$4 clangxx=$5 source=$6 package=$7 work=$8
consumer=$source/tests/package/consumer
. "$(dirname "$0")/quietly.sh"
rm -rf "$work"
mkdir -p "$work"
prefix=$package/prefix
compiler=$cxx
type=Release
set --
case $mode in
clang)
    if [ -z "$clangxx" ]; then echo "clang++ is not installed"; exit 77; fi
    compiler=$clangxx ;;
moved)
    # Copied, then the copy renamed: nothing may still point at either place.
    cp -R "$prefix" "$work/staged"
    mv "$work/staged" "$work/moved"
    prefix=$work/moved ;;
debug) type=Debug ;;
subdirectory | fetchcontent) set -- -DCASERUNNER_EMBED=$mode -DCASERUNNER_SOURCE_DIR="$source" ;;
make)
    cp -R "$consumer" "$work/make"
    export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
    quietly "$work/make.log" make -C "$work/make" CXX="$cxx"
    "$work/make/consumer_cases"
    exit ;;
*) echo "unknown mode $mode"; exit 2 ;;
esac
quietly "$work/configure.log" "$cmake" -S "$consumer" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=$type "$@"
quietly "$work/build.log" "$cmake" --build "$work/build" -j 2
"$ctest" --test-dir "$work/build" --output-on-failure
# Every case became a test of its own.
count=$("$ctest" --test-dir "$work/build" -N | sed -n 's/^Total Tests: //p')
if [ "$count" != 9 ]; then echo "expected 9 tests, found $count"; exit 1; fi
