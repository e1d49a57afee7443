# The unit tests in the WebAssembly build, run by Node's WASI through the
# npm package's runner (the toolchain file's CMAKE_CROSSCOMPILING_EMULATOR).
#
# Debian builds its wasm32 libc++ without <filesystem> and the file streams,
# which the tests use to make and read their files (the tool itself does
# not). The tests see libc++'s headers with them (a copy of Debian's
# __config_site that does not turn them off, put ahead of it) and link
# libc++'s filesystem sources, compiled here from Debian's LLVM sources; what
# wasi-libc lacks of their POSIX calls is stubbed in tests/wasi/include and
# fails with ENOTSUP, which no test reaches.
get_filename_component(compiler ${CMAKE_CXX_COMPILER} REALPATH)
get_filename_component(llvm_root ${compiler} DIRECTORY)
set(config_site ${llvm_root}/../include/${ORVELLE_WASM_TRIPLE}/c++/v1/__config_site)
if(NOT EXISTS ${config_site})
  message(FATAL_ERROR "The WASI unit tests need libc++'s ${config_site} (libc++-19-dev-wasm32)")
endif()
file(READ ${config_site} text)
string(REPLACE "#define _LIBCPP_HAS_NO_FILESYSTEM" "/* filesystem on */" text "${text}")
set(overlay ${CMAKE_BINARY_DIR}/wasi-test-libcxx)
file(WRITE ${overlay}/__config_site.new "${text}")
file(COPY_FILE ${overlay}/__config_site.new ${overlay}/__config_site ONLY_IF_DIFFERENT)

set(fs ${ORVELLE_LLVM_SOURCE}/libcxx/src/filesystem)
add_library(orvelle_wasi_filesystem STATIC
  ${fs}/directory_entry.cpp ${fs}/directory_iterator.cpp ${fs}/filesystem_clock.cpp
  ${fs}/filesystem_error.cpp ${fs}/int128_builtins.cpp ${fs}/operations.cpp ${fs}/path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fstream.cc)
target_include_directories(orvelle_wasi_filesystem SYSTEM BEFORE PUBLIC ${overlay})
target_include_directories(orvelle_wasi_filesystem SYSTEM PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/include ${ORVELLE_LLVM_SOURCE}/libcxx/src)
target_compile_definitions(orvelle_wasi_filesystem PRIVATE NDEBUG _LIBCPP_BUILDING_LIBRARY)
target_compile_options(orvelle_wasi_filesystem PRIVATE
  -w -include ${CMAKE_CURRENT_LIST_DIR}/include/wasi_filesystem_compat.h)
target_link_libraries(orvelle_tests PRIVATE orvelle_wasi_filesystem)
