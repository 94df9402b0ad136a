#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"

build="${ZOMA_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)"
cd "$build"
# This includes the application's end-to-end test (tests/e2e/run_e2e.sh: its own JACK dummy server,
# xvfb-run and ZomaPro, all stopped again) and its Link test in a loopback-only network namespace.
ctest --output-on-failure -j "$(nproc)"

# The thread hand-overs once more under ThreadSanitizer: a second build of the engine, platform and
# application tests that runs only the tests labelled "concurrency" (see tests/CMakeLists.txt).
tsan="${ZOMA_TSAN_BUILD_DIR:-$root/build-tsan}"
cmake -S "$root" -B "$tsan" -DZOMA_SANITIZE=thread -DZOMA_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$tsan" -j "$(nproc)" --target zoma_engine_tests zoma_platform_tests zoma_app_tests zoma_plugin_tests
cd "$tsan"
ctest --output-on-failure -j "$(nproc)" -L concurrency

# The engine's tests (engine, models, effects, preset storage) once more, built by clang with
# AddressSanitizer and UndefinedBehaviorSanitizer; any report fails the run.
asan="${ZOMA_ASAN_BUILD_DIR:-$root/build-asan}"
CC=clang CXX=clang++ cmake -S "$root" -B "$asan" -DZOMA_SANITIZE=address,undefined -DZOMA_BUILD_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$asan" -j "$(nproc)" --target zoma_engine_suites
cd "$asan"
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
    ctest --output-on-failure -j "$(nproc)" -E "_NOT_BUILT$|^zoma_app_|^zoma_plugin_|^zoma_gui_"
