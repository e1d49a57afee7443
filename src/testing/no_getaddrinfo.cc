// Linked into a test program that is linked statically (the arm64 build's,
// see CMakeLists.txt).
//
// GoogleTest can stream its results to a network address
// (--gtest_stream_result_to), for which it calls getaddrinfo. In a static
// program that call would bring in the C library's static name service,
// which works only beside the shared libraries of the very C library
// version it was linked with (the linker warns about it). The link wraps
// getaddrinfo, so that the call lands here: no address is ever found.
#include <netdb.h>

extern "C" int __wrap_getaddrinfo(const char* /*node*/, const char* /*service*/,
                                  const addrinfo* /*hints*/, addrinfo** /*result*/) {
  return EAI_FAIL;
}
