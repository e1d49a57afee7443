#!/usr/bin/env bash
# Checks the Python (tests, benchmarks, tools) with pyflakes and the
# JavaScript (the conformance and npm tests, the npm package) with ESLint's
# recommended rules (tools/lint/eslint.config.js): names never defined,
# imports and values never used, code never reached. Neither judges layout.
# ESLint comes from npm at the versions of tools/lint/package-lock.json.
# examples/app.js is left out: it is the tool's input, calls and all.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_command pyflakes3 pyflakes3
need_command node nodejs
need_command npm npm

status=0
echo "== lint (pyflakes)"
git ls-files -z '*.py' | xargs -0 pyflakes3 || status=1
echo "== lint (ESLint)"
(cd tools/lint && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
git ls-files -z '*.js' ':!examples/' |
  xargs -0 tools/lint/node_modules/.bin/eslint --config tools/lint/eslint.config.js || status=1
exit $status
