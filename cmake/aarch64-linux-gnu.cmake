# Cross-compiles orvelle for Linux on 64-bit ARM with Debian's cross compiler
# (packages g++-aarch64-linux-gnu and gcc-aarch64-linux-gnu), the tests against
# GoogleTest from Debian's arm64 packages (dpkg --add-architecture arm64;
# libgtest-dev:arm64), and runs the tests under qemu-aarch64 (package
# qemu-user):
#
#   cmake --preset arm64                 (this file, in build-arm64, with the tests)
#   cmake --build --preset arm64
#   ctest --preset arm64
#
# Every program is linked statically, the tests too, so that qemu-aarch64 runs
# them without an arm64 C library beside it and the tool needs nothing
# installed on the machine it is copied to.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(ORVELLE_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${ORVELLE_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ORVELLE_CROSS_TRIPLE}-g++)

# Debian's arm64 libraries live in the multiarch directories
# (/usr/lib/aarch64-linux-gnu), which CMake searches for this target; the
# build machine's own libraries (/usr/lib/x86_64-linux-gnu) are never taken.
set(CMAKE_LIBRARY_ARCHITECTURE ${ORVELLE_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${ORVELLE_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
