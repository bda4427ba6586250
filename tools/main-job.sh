#!/usr/bin/env bash
# Builds the driver and runs the demo through it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build-main -DCMAKE_BUILD_TYPE=Release -DPONTREL_TESTS=OFF >/dev/null
cmake --build build-main -j"$(nproc)" --target pontrel-demo
build-main/bin/pontrel-demo "$@"
