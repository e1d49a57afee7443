#!/usr/bin/env bash
# Packs the Windows build into its .zip, takes orvelle.exe out of it and runs
# it under Wine in a throwaway prefix: the version and a real file. Beside it
# the .zip holds the license and the third-party notices.
# Usage: zip_test.sh BUILD_WINDOWS_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all LC_ALL=C.UTF-8
cleanup() { wineserver -k 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

(cd "$build" && cpack -G ZIP -B "$work/pkg" > /dev/null)
zip=$(ls "$work"/pkg/orvelle-*-win64.zip)
mkdir "$work/x"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$work/x"
[ "$(ls "$work/x" | tr '\n' ' ')" = "LICENSE.txt copyright.txt orvelle.exe " ] ||
  { echo "FAIL: the .zip holds $(ls "$work/x")"; exit 1; }
grep -q '^MIT License' "$work/x/LICENSE.txt" || { echo "FAIL: LICENSE.txt is not the license"; exit 1; }

wineboot -i > "$work/wineboot.log" 2>&1 || true
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
out=$(wine "$work/x/orvelle.exe" --version 2>/dev/null)
[ "$out" = "orvelle $version"$'\r' ] || { echo "FAIL: --version printed '$out'"; exit 1; }
printf 'var a;\nmappit_1("main.src:3"); a = 1;\n' > "$work/app.js"
(cd "$work" && wine "$work/x/orvelle.exe" app.js > log.txt 2>/dev/null)
grep -q '"mappings": "A;A;A,AAEA;"' "$work/app.map" || { echo "FAIL: no map"; exit 1; }
echo "zip: 1 passed, 0 failed"
