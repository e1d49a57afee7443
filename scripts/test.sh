#!/usr/bin/env bash
# Builds orvelle and runs every test, each build from its preset in
# CMakePresets.json, in that preset's folder (build, build-scalar, ...); a
# folder that exists is built again incrementally:
#   0. the layout of every C++ file against .clang-format, and the Python
#      and JavaScript tests against pyflakes and ESLint;
#   1. the Linux build (preset default, warnings as errors): unit tests, the
#      layer check, end-to-end tests, fault tests, the consumer conformance
#      test, the install test and the build recipes' test (npm, make, ninja,
#      CMake and Bazel);
#   2. the same suite against a build with the vector forms of the byte
#      kernels switched off (preset scalar);
#   3. the same suite against an AddressSanitizer + UndefinedBehaviorSanitizer
#      build (preset asan, scripts/sanitize.sh);
#   4. the unit and end-to-end tests against a ThreadSanitizer build (preset
#      tsan), and a run on a workload large enough to be scanned while it is
#      saved;
#   5. the Windows build (preset windows, mingw-w64): its unit tests, the
#      Windows-only tests, the end-to-end tests and the .zip, under Wine;
#   6. the Linux arm64 cross build (preset arm64): its unit and end-to-end
#      tests under qemu-aarch64 (the plain byte kernels, as on every machine
#      without SSE2);
#   7. the WebAssembly build (preset wasm; Debian's clang 19 and wasi-libc,
#      the C++ exception runtime from Debian's LLVM sources, scripts/wasm-deps.sh):
#      its unit and end-to-end tests under Node's WASI;
#   8. the npm packages (scripts/npm-pack.sh, from the Linux, Windows, arm64
#      and WebAssembly builds above) and their test as a user meets them
#      (tests/npm);
#   9. a bounded run of each fuzzer (preset fuzz, scripts/fuzz.sh;
#      FUZZ_SECONDS, default 60).
# As root it installs whatever is missing from Debian's packages; otherwise it
# prints the command to run. Set ORVELLE_SKIP to a list of step names
# (scalar asan tsan windows arm64 wasm npm fuzz) to leave steps out while
# developing; a skipped build that the npm step needs is made by npm-pack.sh
# itself. ORVELLE_JOBS sets the number of parallel jobs (default: nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_test_tools
need_command node nodejs
need_command npm npm
need_command man man-db
need_command groff groff-base
need_command x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
need_command wine wine wine64
# GoogleTest's sources, which the Windows build compiles for its unit tests.
need_packages googletest
need_command clang++ clang
need_command clang-format clang-format
need_arm64_tools tests

skip() { case " ${ORVELLE_SKIP:-} " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }
jobs=${ORVELLE_JOBS:-$(nproc)}
export ORVELLE_JOBS=$jobs
failed=()

# build PRESET: configures the preset's folder and builds what changed.
build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j"$jobs" >/dev/null
}

echo "== format (clang-format)"
# Every C++ file as .clang-format lays it out.
git ls-files -z '*.cc' '*.h' | xargs -0 clang-format --dry-run --Werror || failed+=(format)
bash scripts/lint.sh || failed+=(lint)

echo "== build (Linux)"
build default
(cd tests/conformance && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
echo "== tests (Linux)"
ctest --preset default -j"$jobs" || failed+=(linux)

if ! skip scalar; then
  echo "== build (Linux, plain byte kernels)"
  build scalar
  echo "== tests (Linux, plain byte kernels)"
  ctest --preset scalar -j"$jobs" || failed+=(scalar)
fi

if ! skip asan; then
  bash scripts/sanitize.sh || failed+=(asan)
fi

if ! skip tsan; then
  echo "== build (Linux, ThreadSanitizer)"
  build tsan
  echo "== tests (Linux, ThreadSanitizer)"
  tsan_ok=true
  ctest --preset tsan -j"$jobs" || tsan_ok=false
  # A report ends the process with an error.
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:exitcode=66}
  python3 bench/gen_workload.py --lines 50000 --out build-tsan/w.js 2>/dev/null
  for args in "" "-q -W"; do
    cp build-tsan/w.js build-tsan/work.js
    build-tsan/orvelle $args build-tsan/work.js >/dev/null 2>build-tsan/warnings.txt || tsan_ok=false
  done
  $tsan_ok || failed+=(tsan)
fi

if ! skip windows; then
  echo "== build (Windows)"
  build windows
  echo "== tests (Windows, under Wine)"
  ctest --preset windows -j"$jobs" || failed+=(windows)
fi

if ! skip arm64; then
  echo "== build (Linux arm64)"
  build arm64
  echo "== tests (Linux arm64, under qemu-aarch64)"
  ctest --preset arm64 -j"$jobs" || failed+=(arm64)
fi

if ! skip wasm; then
  echo "== build (WebAssembly)"
  bash scripts/wasm-deps.sh >/dev/null
  build wasm
  echo "== tests (WebAssembly, under Node's WASI)"
  ctest --preset wasm -j"$jobs" || failed+=(wasm)
fi

if ! skip npm; then
  echo "== npm packages"
  npm_out=build/npm
  rm -rf "$npm_out"
  npm_builds=(ORVELLE_NPM_BUILD_LINUX_X64=build)
  skip windows || npm_builds+=(ORVELLE_NPM_BUILD_WIN32_X64=build-windows)
  skip arm64 || npm_builds+=(ORVELLE_NPM_BUILD_LINUX_ARM64=build-arm64)
  skip wasm || npm_builds+=(ORVELLE_NPM_BUILD_WASM=build-wasm)
  if env "${npm_builds[@]}" bash scripts/npm-pack.sh "$npm_out" >/dev/null; then
    echo "== tests (npm packages)"
    bash tests/npm/npm_test.sh "$npm_out" || failed+=(npm)
  else
    failed+=(npm-pack)
  fi
fi

if ! skip fuzz; then
  bash scripts/fuzz.sh || failed+=(fuzz)
fi

if [ ${#failed[@]} -ne 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test steps passed"
