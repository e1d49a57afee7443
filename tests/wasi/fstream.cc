// The file streams of char, which libc++'s <fstream> declares as instantiated
// in the library and Debian's wasm32 libc++ leaves out (tests/wasi/unit.cmake).
#include <fstream>

namespace std {
template class basic_filebuf<char>;
template class basic_ifstream<char>;
template class basic_ofstream<char>;
}  // namespace std
