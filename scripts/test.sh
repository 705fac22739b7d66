#!/usr/bin/env bash
# Installs what is missing, builds and runs every test (widgets offscreen, no display needed).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
cd build
# Most tests spend their time waiting on timers and sockets (a write's time-out, a display's next
# slide), not computing: three run per core (measured on 2 cores: 171 s at two at once, 108 s at
# four, 58 s at six; on 8 cores 39 s at eight, 33 s at 16, 34 s at 24).
ctest --output-on-failure --parallel "$((3 * $(nproc 2>/dev/null || echo 2)))" --label-exclude bench
