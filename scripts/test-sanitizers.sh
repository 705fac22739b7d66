#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer into ./build-asan and runs
# them. A sanitizer report, or a crash while the process exits, fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
# One fixed time in the resource compiler's output (see build.sh).
export QT_RCC_SOURCE_DATE_OVERRIDE=1
# Line tables only (-g1): reports still name file and line, and the build is a third cheaper. The
# Debug type's own "-g" comes after these flags and would win, so it is replaced too. No
# optimisation: with both sanitizers GCC compiles the till's code at -O1 in nearly twice the time
# of -O0, and the tests, which mostly wait, run about as long either way. The tests' own code is
# built without the undefined-behaviour checks (tests/CMakeLists.txt), the till's with both.
flags="-O0 -g1 -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_BUILD_BENCH=OFF -DCORVANE_FAIL_ON_SANITIZER_REPORT=ON \
  -DCORVANE_TEST_CODE_OPTIONS=-fno-sanitize=undefined \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-asan --parallel "$jobs"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd build-asan
# Three tests per core, as in test.sh: most of them wait rather than compute.
ctest --output-on-failure --parallel "$((3 * jobs))" --label-exclude bench
