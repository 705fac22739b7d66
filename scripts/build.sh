#!/usr/bin/env bash
# Configures and builds the till into ./build (Ninja, RelWithDebInfo, ccache when present).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
# The resource compiler writes each file's time into the code it generates; one fixed time keeps
# that code the same in every clone, so the compiler cache serves it.
export QT_RCC_SOURCE_DATE_OVERRIDE=1
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build --parallel "$jobs"
