#!/usr/bin/env bash
# Writes sample bills (English, Arabic, tax invoice in both languages, a 30-line order), kitchen
# tickets and session reports (English and Arabic) as PDF and
# as PNG (the raster a 576-dot receipt printer receives) into a folder, default ./sample-bills.
#   bash scripts/sample-bills.sh [folder]
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-sample-bills}"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$jobs" --target corvane-sample-bills
QT_QPA_PLATFORM=offscreen build/tools/sample_bills/corvane-sample-bills "$out"
