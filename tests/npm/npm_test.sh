#!/usr/bin/env bash
# The npm packages as a user meets them: npm_test.sh TARBALL_DIR
# TARBALL_DIR holds what scripts/npm-pack.sh wrote. Installs the pinned
# consumers of the conformance test (npm ci) when missing, then runs
# npm.test.js with node's test runner.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 TARBALL_DIR" >&2
  exit 2
fi
tarballs=$(cd "$1" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
conformance="$here/../conformance"
if [ ! -d "$conformance/node_modules" ] || [ "$conformance/package-lock.json" -nt "$conformance/node_modules" ]; then
  (cd "$conformance" && npm ci --prefer-offline --no-audit --no-fund --loglevel=error >/dev/null)
fi
ORVELLE_NPM_TARBALLS="$tarballs" exec node --test --test-reporter=spec "$here/npm.test.js"
