#!/usr/bin/env bash
# Builds orvelle with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan (a build directory of its own) and runs the whole test suite
# there: the unit tests and every end-to-end suite, which run build-asan/orvelle.
# The sanitizers need a dynamically linked tool (ORVELLE_STATIC=OFF). The
# build keeps its assertions (no NDEBUG), so that the log writer's checks of
# every copy against its room run under the sanitizers too.
# A sanitizer report ends the process with an error, and the end-to-end tests
# compare standard error and the exit code exactly, so any report fails them.
#
# Usage: scripts/sanitize.sh [ctest options...]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_test_tools

jobs=${ORVELLE_JOBS:-$(nproc)}
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g"
echo "== build (ASan + UBSan)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVELLE_WERROR=ON -DORVELLE_STATIC=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-asan -j"$jobs" >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
echo "== tests (ASan + UBSan)"
ctest --test-dir build-asan --output-on-failure -j"$jobs" "$@"
