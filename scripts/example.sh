#!/usr/bin/env bash
# Builds orvelle and runs it on a copy of the bundled example, so that the
# example itself stays as it is. Shows the console log, the rewritten file's
# first lines and the map.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_command cmake cmake
need_command g++ g++

cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target orvelle >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/app.js "$work/app.js"
echo "== orvelle app.js (console log, Windows-1252 shown as UTF-8)"
(cd "$work" && "$OLDPWD/build/orvelle" app.js) | iconv -f WINDOWS-1252 -t UTF-8 | tr -d '\r'
echo "== exit code: ${PIPESTATUS[0]}"
echo "== first lines of the rewritten app.js"
head -n 4 "$work/app.js" | iconv -f WINDOWS-1252 -t UTF-8 | tr -d '\r'
echo "== app.map"
tr -d '\r' < "$work/app.map"
