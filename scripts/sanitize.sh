#!/usr/bin/env bash
# Builds orvelle with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan (the preset asan: -DORVELLE_ASAN=ON, a build directory of its
# own; again only what changed when it exists) and runs the whole test suite
# there: the unit tests and every end-to-end suite, which run build-asan/orvelle.
# The sanitizers need a dynamically linked tool, which the option chooses. The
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
echo "== build (ASan + UBSan)"
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs" >/dev/null

# The preset sets ASAN_OPTIONS and UBSAN_OPTIONS.
echo "== tests (ASan + UBSan)"
ctest --preset asan -j"$jobs" "$@"
