# Builds orvelle as a WebAssembly module for WASI (preview 1), run by Node's
# built-in WASI wherever no native package fits. Debian's clang 19, wasi-libc
# and wasm32 C++ library (packages clang-19, lld-19, wasi-libc,
# libc++-19-dev-wasm32, libclang-rt-19-dev-wasm32):
#
#   cmake --preset wasm                  (this file, in build-wasm)
#   cmake --build --preset wasm
#   ctest --preset wasm                  (the unit and end-to-end tests, under Node's WASI)
#
# Debian builds its wasm32 C++ runtime without exceptions; the build compiles
# the exception-handling part of it (libc++abi and libunwind's WebAssembly
# unwinder) from Debian's LLVM sources, which ORVELLE_LLVM_SOURCE names
# (scripts/wasm-deps.sh fetches them), so that a failing file unwinds and
# the others go on exactly as in the native tool.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})  # Platform/WASI.cmake
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_VERSION 1)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(ORVELLE_WASM_TRIPLE wasm32-wasi)

set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_C_COMPILER_TARGET ${ORVELLE_WASM_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${ORVELLE_WASM_TRIPLE})
set(CMAKE_AR llvm-ar-19)
set(CMAKE_RANLIB llvm-ranlib-19)
# wasi-libc installs into /usr/include/wasm32-wasi and /usr/lib/wasm32-wasi.
# With /usr as the system root clang would also search /usr/include, the
# build machine's own headers; a root of links to the two folders alone
# keeps them out.
set(ORVELLE_WASI_SYSROOT ${CMAKE_BINARY_DIR}/wasi-sysroot)
file(MAKE_DIRECTORY ${ORVELLE_WASI_SYSROOT}/include ${ORVELLE_WASI_SYSROOT}/lib)
foreach(part include lib)
  if(NOT EXISTS ${ORVELLE_WASI_SYSROOT}/${part}/${ORVELLE_WASM_TRIPLE})
    file(CREATE_LINK /usr/${part}/${ORVELLE_WASM_TRIPLE}
         ${ORVELLE_WASI_SYSROOT}/${part}/${ORVELLE_WASM_TRIPLE} SYMBOLIC)
  endif()
endforeach()
set(CMAKE_SYSROOT ${ORVELLE_WASI_SYSROOT})
set(CMAKE_C_FLAGS_INIT "-fwasm-exceptions -msimd128")
set(CMAKE_CXX_FLAGS_INIT "-fwasm-exceptions -msimd128")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fwasm-exceptions -Wl,-z,stack-size=1048576")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# The tests run the modules with Node's WASI through the npm package's runner.
set(CMAKE_CROSSCOMPILING_EMULATOR node ${CMAKE_CURRENT_LIST_DIR}/../npm/orvelle/lib/wasi.js)
