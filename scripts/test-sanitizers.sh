#!/usr/bin/env bash
# Builds the till with AddressSanitizer and UndefinedBehaviorSanitizer into ./build-asan and runs
# the tests against it. A sanitizer report, or a crash while the process exits, fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
# One fixed time in the resource compiler's output (see build.sh).
export QT_RCC_SOURCE_DATE_OVERRIDE=1
# The sanitizers go on the till's own code only (CORVANE_SANITIZER_OPTIONS, src/CMakeLists.txt);
# the tests, fake clouds and tools compile exactly as in ./build, so after test.sh the compiler
# cache serves them and this tree compiles little more than the till. The tests link the
# sanitizers' run-time, so every allocation is still watched.
# - No optimisation: with both sanitizers GCC compiles the till's code at -O1 in nearly twice the
#   time of -O0, and the tests, which mostly wait, run about as long either way.
# - Assertions on, as in a debug build.
# - Null and alignment checks off: they instrument every member access (a quarter of the till's
#   compile time here); a null dereference is still reported by AddressSanitizer, with its stack,
#   and x86-64 does not fault on misaligned access.
options="-O0;-UNDEBUG;-UQT_NO_DEBUG;-fsanitize=address,undefined;-fno-sanitize=null,alignment"
options+=";-fno-sanitize-recover=undefined;-fno-omit-frame-pointer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_BENCH=OFF \
  -DCORVANE_FAIL_ON_SANITIZER_REPORT=ON -DCORVANE_SANITIZER_OPTIONS="$options" \
  -DCMAKE_CXX_FLAGS= -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-asan --parallel "$jobs"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd build-asan
# One test per core, and four on a smaller machine: with the sanitizers a test computes far more
# than in ./build, and more at once only makes each wait longer (measured on 8 cores: 84 s at
# eight at once, 103 s at 16, 117 s at 24; on 2 cores: 319 s at two, 274 s at four, 277 s at six).
ctest --output-on-failure --parallel "$(( jobs > 4 ? jobs : 4 ))" --label-exclude bench
