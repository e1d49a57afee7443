#!/usr/bin/env bash
# Builds orvelle from scratch and runs every test:
#   0. the layout of every C++ file against .clang-format;
#   1. the Linux build (warnings as errors): unit tests, the layer check,
#      end-to-end tests, fault tests, the consumer conformance test and the
#      install test;
#   2. the same suite against a build with the vector forms of the byte
#      kernels switched off (ORVELLE_VECTOR=OFF), warnings as errors;
#   3. the same suite against an AddressSanitizer + UndefinedBehaviorSanitizer build;
#   4. the unit and end-to-end tests against a ThreadSanitizer build, and a
#      run on a workload large enough to be scanned while it is saved;
#   5. the Windows build (mingw-w64) and its tests under Wine;
#   6. the Linux arm64 cross build: its unit and end-to-end tests under
#      qemu-aarch64 (the plain byte kernels, as on every machine without SSE2);
#   7. the npm packages (scripts/npm-pack.sh, from the Linux, Windows and arm64
#      builds above) and their test as a user meets them (tests/npm);
#   8. a bounded run of each fuzzer (FUZZ_SECONDS, default 60).
# As root it installs whatever is missing from Debian's packages; otherwise it
# prints the command to run. Set ORVELLE_SKIP to a list of step names
# (scalar asan tsan windows arm64 npm fuzz) to leave steps out while
# developing; a skipped build that the npm step needs is made by npm-pack.sh
# itself.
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
need_command clang++ clang
need_command clang-format clang-format
need_arm64_tools tests

skip() { case " ${ORVELLE_SKIP:-} " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }
jobs=$(nproc)
failed=()

echo "== format (clang-format)"
# Every C++ file as .clang-format lays it out.
git ls-files -z '*.cc' '*.h' | xargs -0 clang-format --dry-run --Werror || failed+=(format)

echo "== build (Linux)"
rm -rf build
cmake -S . -B build -DORVELLE_WERROR=ON >/dev/null
cmake --build build -j"$jobs" >/dev/null
(cd tests/conformance && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
echo "== tests (Linux)"
ctest --test-dir build --output-on-failure -j"$jobs" || failed+=(linux)

if ! skip scalar; then
  echo "== build (Linux, plain byte kernels)"
  rm -rf build-scalar
  cmake -S . -B build-scalar -DORVELLE_VECTOR=OFF -DORVELLE_WERROR=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-scalar -j"$jobs" >/dev/null
  echo "== tests (Linux, plain byte kernels)"
  ctest --test-dir build-scalar --output-on-failure -j"$jobs" || failed+=(scalar)
fi

if ! skip asan; then
  rm -rf build-asan
  bash scripts/sanitize.sh || failed+=(asan)
fi

if ! skip tsan; then
  echo "== build (Linux, ThreadSanitizer)"
  rm -rf build-tsan
  cmake -S . -B build-tsan -DORVELLE_TSAN=ON -DORVELLE_WERROR=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-tsan -j"$jobs" --target orvelle orvelle_tests >/dev/null
  echo "== tests (Linux, ThreadSanitizer)"
  # A report ends the process with an error, which the tests compare.
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:exitcode=66}
  tsan_ok=true
  build-tsan/orvelle_tests >/dev/null || tsan_ok=false
  python3 tests/e2e/e2e_test.py --orvelle build-tsan/orvelle || tsan_ok=false
  python3 bench/gen_workload.py --lines 50000 --out build-tsan/w.js 2>/dev/null
  for args in "" "-q -W"; do
    cp build-tsan/w.js build-tsan/work.js
    build-tsan/orvelle $args build-tsan/work.js >/dev/null 2>build-tsan/warnings.txt || tsan_ok=false
  done
  $tsan_ok || failed+=(tsan)
fi

if ! skip windows; then
  echo "== build (Windows)"
  rm -rf build-windows
  cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DORVELLE_BUILD_TESTS=OFF -DORVELLE_WERROR=ON >/dev/null
  cmake --build build-windows -j"$jobs" >/dev/null
  echo "== tests (Windows, under Wine)"
  python3 tests/win/win_test.py --orvelle build-windows/orvelle.exe \
    --launcher build-windows/orvelle_launcher.exe || failed+=(windows)
  python3 tests/e2e/e2e_test.py --orvelle build-windows/orvelle.exe || failed+=(windows-e2e)
  bash tests/win/zip_test.sh build-windows || failed+=(windows-zip)
fi

if ! skip arm64; then
  echo "== build (Linux arm64)"
  rm -rf build-arm64
  cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
    -DORVELLE_WERROR=ON >/dev/null
  cmake --build build-arm64 -j"$jobs" >/dev/null 2>&1 ||
    cmake --build build-arm64 -j"$jobs" >/dev/null  # again, to show the errors
  echo "== tests (Linux arm64, under qemu-aarch64)"
  ctest --test-dir build-arm64 --output-on-failure -j"$jobs" || failed+=(arm64)
fi

if ! skip npm; then
  echo "== npm packages"
  rm -rf build-npm
  npm_out=build/npm
  rm -rf "$npm_out"
  npm_builds=(ORVELLE_NPM_BUILD_LINUX_X64=build)
  skip windows || npm_builds+=(ORVELLE_NPM_BUILD_WIN32_X64=build-windows)
  skip arm64 || npm_builds+=(ORVELLE_NPM_BUILD_LINUX_ARM64=build-arm64)
  if env "${npm_builds[@]}" bash scripts/npm-pack.sh "$npm_out" >/dev/null; then
    echo "== tests (npm packages)"
    bash tests/npm/npm_test.sh "$npm_out" || failed+=(npm)
  else
    failed+=(npm-pack)
  fi
fi

if ! skip fuzz; then
  rm -rf build-fuzz
  bash scripts/fuzz.sh || failed+=(fuzz)
fi

if [ ${#failed[@]} -ne 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test steps passed"
