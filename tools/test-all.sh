#!/usr/bin/env bash
# Builds and runs every test twice: optimised, and with the address and
# undefined-behaviour sanitizers, where any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh libbenchmark-dev:i386 libosmesa6-dev:i386 binutils
jobs="$(nproc)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPONTREL_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPONTREL_SANITIZE=ON -DPONTREL_TESTS=ON >/dev/null
cmake --build build-asan -j"$jobs"
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
(cd build-asan && ctest --output-on-failure -j"$jobs")
