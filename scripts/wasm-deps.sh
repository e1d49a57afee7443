#!/usr/bin/env bash
# Makes ready what the WebAssembly build (preset wasm, cmake/wasm32-wasi.cmake)
# takes: Debian's clang 19, wasm-ld, wasi-libc and wasm32 C++ library, and the
# sources of Debian's LLVM 19 (package llvm-toolchain-19, the version Debian
# 12 builds those packages from), whose exception-handling runtime the build
# compiles. The sources are fetched once from Debian's archive, checked
# against the hash that Debian's signed .dsc names, and unpacked (only the
# runtime libraries' folders) into build-deps/llvm-19, which the preset
# passes as ORVELLE_LLVM_SOURCE.
#
# Usage: bash scripts/wasm-deps.sh      (prints the sources' folder)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_packages clang-19 lld-19 llvm-19 wasi-libc libc++-19-dev-wasm32 libclang-rt-19-dev-wasm32

version=19.1.7
tarball=llvm-toolchain-19_${version}.orig.tar.xz
sha256=ae498f3bc58ae2d9f64ef5f0c035c4240152bf015a5b7738b15c22e93bdc97ce
url=${ORVELLE_DEBIAN_MIRROR:-http://deb.debian.org/debian}/pool/main/l/llvm-toolchain-19/$tarball
dest=build-deps/llvm-19

if [ ! -f "$dest/.complete" ]; then
  mkdir -p build-deps
  if [ ! -f "build-deps/$tarball" ] ||
     ! echo "$sha256  build-deps/$tarball" | sha256sum -c --status; then
    echo "== fetching $url" >&2
    curl -fsSL --retry 3 -o "build-deps/$tarball.part" "$url"
    mv "build-deps/$tarball.part" "build-deps/$tarball"
  fi
  if ! echo "$sha256  build-deps/$tarball" | sha256sum -c --status; then
    echo "build-deps/$tarball does not have the hash Debian gives it ($sha256)" >&2
    exit 1
  fi
  rm -rf "$dest" "$dest.part"
  mkdir -p "$dest.part"
  tar -xJf "build-deps/$tarball" -C "$dest.part" --strip-components=1 \
    --wildcards '*/libcxxabi/*' '*/libcxx/src/*' '*/libcxx/include/*' '*/libunwind/*'
  mv "$dest.part" "$dest"
  touch "$dest/.complete"
fi
echo "$PWD/$dest"
