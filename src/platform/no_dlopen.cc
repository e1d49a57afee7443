// Linked into the static Linux executable only (see CMakeLists.txt).
//
// ICU's putil object, which the static link pulls in for the arithmetic
// helpers of its string class, also holds uprv_dl_open, ICU's loader for
// plugins. Nothing in ICU as built by Debian calls it, and the tool loads no
// code at run time, but its reference to dlopen would bring in the C
// library's static dynamic loader, which works only beside the shared
// libraries of the very C library version it was linked with (the linker
// warns about it). The link wraps dlopen, so that reference lands here: a
// loader that loads nothing, as a static program's should.

extern "C" void* __wrap_dlopen(const char* /*file*/, int /*mode*/) { return nullptr; }
