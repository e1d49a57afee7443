#!/usr/bin/env bash
# Builds orvelle from scratch and runs every test: unit tests, end-to-end
# tests and the consumer conformance test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_command cmake cmake
need_command g++ g++
need_command make make
need_packages libgtest-dev libicu-dev python3
need_command node nodejs
need_command npm npm
need_command setpriv util-linux
need_command man man-db
need_command groff groff-base

jobs=$(nproc)
echo "== build (Linux)"
rm -rf build
cmake -S . -B build -DORVELLE_WERROR=ON >/dev/null
cmake --build build -j"$jobs" >/dev/null
echo "== tests (Linux)"
ctest --test-dir build --output-on-failure -j"$jobs"
