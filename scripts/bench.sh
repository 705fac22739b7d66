#!/usr/bin/env bash
# Builds the benchmarks into ./build and runs them; each prints its figures. Arguments go to
# ctest, e.g. `bash scripts/bench.sh -R kitchen_bench` for one of them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_BENCH=ON >/dev/null
cmake --build build --parallel "$jobs" --target corvane_benchmarks
cd build
QT_QPA_PLATFORM=offscreen ctest -L bench --verbose "$@"
