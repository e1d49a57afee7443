#!/usr/bin/env bash
# Consumer conformance test: run.sh /path/to/orvelle
# Installs the pinned consumers (npm ci) when node_modules is missing, then
# runs the tests with node's test runner; exits non-zero on any failure.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 /path/to/orvelle" >&2
  exit 2
fi

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bin="$1"
case "$bin" in
  /*) ;;
  *) bin="$(pwd)/$bin" ;;
esac
if [ ! -x "$bin" ]; then
  echo "orvelle binary not found or not executable: $bin" >&2
  exit 1
fi

cd "$here"
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules ]; then
  npm ci --prefer-offline --no-audit --no-fund --loglevel=error >/dev/null
fi

ORVELLE_BIN="$bin" exec node --test --test-reporter=spec consumers.test.js forms.test.js names.test.js compilers.test.js
