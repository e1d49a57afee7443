#!/usr/bin/env bash
# The npm packages as a user meets them: npm_test.sh TARBALL_DIR
# TARBALL_DIR holds what scripts/npm-pack.sh wrote. Installs the pinned
# consumers of the conformance test and the TypeScript compiler that checks
# the declarations (npm ci, from the lock files) when missing, then runs
# npm.test.js with node's test runner.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 TARBALL_DIR" >&2
  exit 2
fi
tarballs=$(cd "$1" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
for dir in "$here/../conformance" "$here"; do
  if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules" ]; then
    (cd "$dir" && npm ci --prefer-offline --no-audit --no-fund --loglevel=error >/dev/null)
  fi
done
ORVELLE_NPM_TARBALLS="$tarballs" exec node --test --test-reporter=spec "$here/npm.test.js"
