#include "text/failure.h"

#include <array>
#include <cstddef>
#include <utility>

namespace orvelle {
namespace {

struct KindEntry {
  ErrorKind kind;
  std::string_view name;
};

// One entry per kind, in the order of the enumerators.
constexpr std::array kKindNames = {
    KindEntry{ErrorKind::kRangeError, "ERangeError"},
    KindEntry{ErrorKind::kIntOverflow, "EIntOverflow"},
    KindEntry{ErrorKind::kFOpenError, "EFOpenError"},
    KindEntry{ErrorKind::kFCreateError, "EFCreateError"},
    KindEntry{ErrorKind::kEncodingError, "EEncodingError"},
    KindEntry{ErrorKind::kReadError, "EReadError"},
    KindEntry{ErrorKind::kWriteError, "EWriteError"},
    KindEntry{ErrorKind::kInOutError, "EInOutError"},
    KindEntry{ErrorKind::kOutOfMemory, "EOutOfMemory"},
};

// Every kind has its entry at its own index, and the last kind ends the table.
constexpr bool TableMatchesEnum() {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (static_cast<std::size_t>(kKindNames[i].kind) != i) return false;
  }
  return kKindNames.back().kind == ErrorKind::kLast;
}
static_assert(TableMatchesEnum(), "kKindNames must list every ErrorKind in enum order");

}  // namespace

std::string_view KindName(ErrorKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)].name;
}

}  // namespace orvelle
