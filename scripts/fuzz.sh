#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz (the preset fuzz, a build directory
# of its own: the whole core is instrumented there), then runs each target for FUZZ_SECONDS
# seconds (default 60) on a copy of its seed corpus, so that the corpus in the
# repository stays small. Fails on the first crash, leak, timeout or broken
# property; the input that caused it is kept under build-fuzz/artifacts/.
#
# Usage: scripts/fuzz.sh [TARGET...]        targets: load marker run (default: all)
#        FUZZ_SECONDS=10 scripts/fuzz.sh run
# Reproduce a finding: build-fuzz/fuzz/<target>_fuzzer build-fuzz/artifacts/<target>/crash-...
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_command cmake cmake
need_command make make
need_command clang++ clang

seconds=${FUZZ_SECONDS:-60}
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(load marker run)

if ! grep -q "ORVELLE_FUZZ" CMakeLists.txt; then
  echo "CMakeLists.txt has no ORVELLE_FUZZ option (see fuzz/CMakeLists.txt)" >&2
  exit 1
fi

# The libFuzzer runtime comes with clang's runtime package on Debian.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
  >"$probe/p.cc"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cc" -o "$probe/p" 2>/dev/null; then
  major=$(clang++ -dumpversion | cut -d. -f1)
  need_packages "libclang-rt-$major-dev"
fi

echo "== build (clang, fuzzer + ASan + UBSan)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"${ORVELLE_JOBS:-2}" --target "${targets[@]/%/_fuzzer}" >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for t in "${targets[@]}"; do
  work="$probe/$t"
  mkdir -p "$work" "build-fuzz/artifacts/$t"
  cp -r "fuzz/corpus/$t/." "$work/"
  log="build-fuzz/artifacts/$t.log"
  echo "== fuzz $t for ${seconds} s"
  rc=0
  "build-fuzz/fuzz/${t}_fuzzer" "$work" -max_total_time="$seconds" -timeout=10 \
    -dict=fuzz/orvelle.dict -print_final_stats=1 \
    -artifact_prefix="build-fuzz/artifacts/$t/" >"$log" 2>&1 || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  if [ "$rc" -ne 0 ]; then
    echo "   FAILED (exit $rc) after ${runs:-?} executions; log: $log"
    grep -E "^(==[0-9]+==ERROR|property failed|  detail|SUMMARY)|Test unit written" "$log" | head -20 || true
    status=1
  else
    echo "   ${runs:-?} executions in ${took:-?} s, corpus $(ls "$work" | wc -l) inputs"
  fi
done
exit $status
