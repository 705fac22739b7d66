#!/usr/bin/env bash
# Installs what is missing, builds and starts the till. Extra arguments go to the till
# (for example --edge, or --customer-display <cart id>).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
exec ./build/src/app/corvane "$@"
