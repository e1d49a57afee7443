#!/usr/bin/env bash
# Makes the npm packages: bash scripts/npm-pack.sh OUTDIR
#
# Writes into OUTDIR the tarballs of
#   orvelle                the launcher bin/orvelle.js, the API (index.js,
#                          index.d.ts) and lib/wasi.js, which runs the module
#   @orvelle/linux-x64     bin/orvelle, static, for Linux on x86-64
#   @orvelle/linux-arm64   bin/orvelle, static, for Linux on 64-bit ARM
#   @orvelle/win32-x64     bin/orvelle.exe, for 64-bit Windows
#   @orvelle/wasm32-wasi   orvelle.wasm, the WebAssembly build (WASI), for
#                          every other platform, run by Node.js
# as orvelle-V.tgz, orvelle-linux-x64-V.tgz, orvelle-linux-arm64-V.tgz,
# orvelle-win32-x64-V.tgz and orvelle-wasm32-wasi-V.tgz, V being the version
# of the CMake project, which is stamped into every package.json and into
# orvelle's optional dependencies.
#
# Each binary is built in build-npm/PLATFORM, and the module with the preset
# wasm (in build-wasm, after scripts/wasm-deps.sh), unless an existing build
# directory is named by ORVELLE_NPM_BUILD_LINUX_X64, ORVELLE_NPM_BUILD_LINUX_ARM64,
# ORVELLE_NPM_BUILD_WIN32_X64 or ORVELLE_NPM_BUILD_WASM (the test command
# passes the ones it built). Every package holds the license (LICENSE); each
# binary package also the notices of the third-party code its binary holds
# (copyright: the .deb's for Linux, doc/windows/copyright for Windows,
# doc/wasm/copyright for the module). The binaries and the module are stripped
# in the packages. Nothing is published.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
repo=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
cd "$repo"
. scripts/deps.sh
need_command cmake cmake
need_command g++ g++
need_command make make
need_command node nodejs
need_command npm npm
need_command x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
need_arm64_tools
need_command llvm-strip-19 llvm-19

version=$(sed -n 's/^project(orvelle VERSION \([^ ]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# build_dir PLATFORM GIVEN_DIR CMAKE_ARGS... : prints the build directory
# holding the binary, building it first unless GIVEN_DIR names one.
build_dir() {
  local platform=$1 given=$2
  shift 2
  local dir=${given:-build-npm/$platform}
  if [ -z "$given" ]; then
    echo "== build ($platform)" >&2
    cmake -S . -B "$dir" -DORVELLE_BUILD_TESTS=OFF "$@" >/dev/null
    cmake --build "$dir" -j"${ORVELLE_JOBS:-$(nproc)}" --target orvelle >/dev/null
  fi
  local built
  built=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
  if [ "$built" != "$version" ]; then
    echo "$dir was configured for version '$built', the project is at $version" >&2
    exit 1
  fi
  echo "$dir"
}

# stage PACKAGE_DIR: copies npm/PACKAGE_DIR and the license into the work
# area, stamps the version, and prints the staged directory.
stage() {
  local dir="$work/$1"
  cp -R "npm/$1" "$dir"
  cp LICENSE "$dir/LICENSE"
  node -e '
    const fs = require("fs");
    const [file, version] = process.argv.slice(1);
    const pkg = JSON.parse(fs.readFileSync(file, "utf8"));
    pkg.version = version;
    for (const name of Object.keys(pkg.optionalDependencies || {})) pkg.optionalDependencies[name] = version;
    fs.writeFileSync(file, JSON.stringify(pkg, null, 2) + "\n");
  ' "$dir/package.json" "$version"
  echo "$dir"
}

# put_binary PACKAGE_DIR BINARY STRIP [NAME]: the stripped binary as bin/NAME.
put_binary() {
  local dir=$1 binary=$2 strip=$3 name=${4:-orvelle}
  mkdir -p "$dir/bin"
  "$strip" -o "$dir/bin/$name" "$binary"
  chmod 755 "$dir/bin/$name"
}

x64=$(build_dir linux-x64 "${ORVELLE_NPM_BUILD_LINUX_X64:-}")
arm64=$(build_dir linux-arm64 "${ORVELLE_NPM_BUILD_LINUX_ARM64:-}" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake)
win64=$(build_dir win32-x64 "${ORVELLE_NPM_BUILD_WIN32_X64:-}" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)

# The module: built with the preset (whose folder is build-wasm) unless
# ORVELLE_NPM_BUILD_WASM names a build.
wasm=${ORVELLE_NPM_BUILD_WASM:-}
if [ -z "$wasm" ]; then
  echo "== build (wasm32-wasi)" >&2
  bash scripts/wasm-deps.sh >/dev/null
  cmake --preset wasm >/dev/null
  cmake --build --preset wasm -j"${ORVELLE_JOBS:-$(nproc)}" --target orvelle >/dev/null
  wasm=build-wasm
fi
wasm=$(build_dir wasm32-wasi "$wasm")

dir=$(stage orvelle)
packed=("$dir")
dir=$(stage linux-x64)
put_binary "$dir" "$x64/orvelle" strip
cp doc/debian/copyright "$dir/copyright"
packed+=("$dir")
dir=$(stage linux-arm64)
put_binary "$dir" "$arm64/orvelle" aarch64-linux-gnu-strip
cp doc/debian/copyright "$dir/copyright"
packed+=("$dir")
dir=$(stage win32-x64)
put_binary "$dir" "$win64/orvelle.exe" x86_64-w64-mingw32-strip orvelle.exe
cp doc/windows/copyright "$dir/copyright"
packed+=("$dir")
dir=$(stage wasm32-wasi)
# llvm-strip drops the debugging and name sections, which the module does not
# run on.
llvm-strip-19 -o "$dir/orvelle.wasm" "$wasm/orvelle.wasm"
chmod 644 "$dir/orvelle.wasm"
cp doc/wasm/copyright "$dir/copyright"
packed+=("$dir")

for dir in "${packed[@]}"; do
  (cd "$dir" && npm pack --pack-destination "$out" --loglevel=error >/dev/null)
done
for name in orvelle orvelle-linux-x64 orvelle-linux-arm64 orvelle-win32-x64 orvelle-wasm32-wasi; do
  [ -f "$out/$name-$version.tgz" ] || { echo "npm pack wrote no $name-$version.tgz" >&2; exit 1; }
  echo "$out/$name-$version.tgz"
done
