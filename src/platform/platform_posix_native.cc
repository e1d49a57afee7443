// What the POSIX seam asks (posix_system.h) of a process that the system
// runs itself, on Linux and every other POSIX system; a WebAssembly module,
// which a runner runs for it, has platform_wasi.cc answer instead.

#include <cstring>
#include <string>

#include "platform/posix_system.h"

namespace orvelle::platform {

// The descriptors carry permissions and owner; this process's own signal
// handler removes the temporary file; a process starts in its folder.
int TakeOwnerAndMode(const std::string&, const std::string&, const std::string&) { return 0; }
void NoteTemp(const std::string&, const std::string&) {}
void ForgetNotedTemp() {}
void EnterStartFolder() {}

// The system's own error numbers and texts; a write that would block is
// reported as the system refused it.
int ReportedErrorNumber(int error) { return error; }
const char* ReportedErrorText(int error) { return std::strerror(error); }
bool WaitToWrite(int) { return false; }

}  // namespace orvelle::platform
