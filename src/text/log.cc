#include "text/log.h"

namespace orvelle {

Log& Log::operator<<(std::int32_t value) {
  char buf[12];
  char* end = buf + sizeof buf;
  char* p = end;
  // Work on the magnitude as unsigned so that -2147483648 needs no negation.
  std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value)
                                      : static_cast<std::uint32_t>(value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--p = '-';
  line_.append(p, static_cast<std::size_t>(end - p));
  return *this;
}

void Log::EndLine() {
  struct Clear {
    std::string& line;
    ~Clear() { line.clear(); }
  } clear{line_};
  Emit(line_);
}

}  // namespace orvelle
