#!/usr/bin/env bash
# Installs the built tool into a temporary prefix and from its .deb package
# into a temporary root, then runs each installed copy: the version, the help,
# the manual page and a real file. Where lintian is installed, the .deb must
# pass it without an error or a warning.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

check_installed() {  # check_installed LABEL BIN MANPAGE
  local label=$1 bin=$2 manpage=$3
  [ "$("$bin" --version)" = "orvelle $version" ] || fail "$label: --version"
  "$bin" --help | head -n 1 | grep -qx 'orvelle z:\\sourcemap\\test.js' || fail "$label: --help"
  MANPAGER=cat MANWIDTH=80 man -l "$manpage" 2>/dev/null | grep -q "give a generated JavaScript file its source map" ||
    fail "$label: man page"
  local dir="$work/$label-run"
  mkdir -p "$dir"
  printf 'var a;\nmappit_1("main.src:3"); a = 1;\n' > "$dir/app.js"
  (cd "$dir" && "$bin" app.js > log.txt) || fail "$label: run"
  grep -q '"mappings": "A;A;A,AAEA;"' "$dir/app.map" 2>/dev/null || fail "$label: map"
}

cmake --install "$build" --prefix "$work/prefix" > /dev/null
check_installed prefix "$work/prefix/bin/orvelle" "$work/prefix/share/man/man1/orvelle.1.gz"

(cd "$build" && cpack -G DEB -B "$work/pkg" > /dev/null)
deb=$(ls "$work"/pkg/orvelle_*.deb)
dpkg -x "$deb" "$work/root"
check_installed deb "$work/root/usr/bin/orvelle" "$work/root/usr/share/man/man1/orvelle.1.gz"
[ "$(dpkg-deb -f "$deb" Package)" = orvelle ] || fail "deb: package name"
for f in copyright changelog.gz; do
  [ -f "$work/root/usr/share/doc/orvelle/$f" ] || fail "deb: no usr/share/doc/orvelle/$f"
done
passed=2
if command -v lintian > /dev/null; then
  # Root is told that running lintian so is not recommended; that is no finding.
  if lintian --fail-on error,warning "$deb" > "$work/lintian.txt" 2>&1; then
    passed=3
  else
    fail "lintian:"
    cat "$work/lintian.txt"
  fi
else
  echo "lintian not installed: the package is not checked with it"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "install: $passed passed, 0 failed"
