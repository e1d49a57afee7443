#include "text/failure.h"

#include <array>
#include <cstddef>

namespace orvelle {
namespace {

// Indexed by ErrorKind; keep in sync with its enumerators.
constexpr std::array<std::string_view, 9> kKindNames = {
    "ERangeError",     "EIntOverflow", "EFOpenError",
    "EFCreateError",   "EEncodingError", "EReadError",
    "EWriteError",     "EInOutError",  "EOutOfMemory",
};

}  // namespace

std::string_view KindName(ErrorKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}

}  // namespace orvelle
