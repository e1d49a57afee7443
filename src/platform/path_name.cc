/*
 * Cuts a path after the last of the given separator characters and tells the names that Windows
 * takes for devices. SplitPath and Extension both find the name through NameStart, so all three
 * agree on where the directory part ends, and a path with no separator is all name.
 */
#include "platform/path_name.h"

namespace orvelle {

std::size_t NameStart(std::string_view path, std::string_view separators) {
  const std::size_t last = path.find_last_of(separators);
  return last == std::string_view::npos ? 0 : last + 1;
}

PathParts SplitPath(std::string_view path, std::string_view separators) {
  const std::size_t start = NameStart(path, separators);
  return {std::string(path.substr(0, start)), std::string(path.substr(start))};
}

std::string_view Extension(std::string_view path, std::string_view separators) {
  const std::string_view name = path.substr(NameStart(path, separators));
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

bool IsWindowsDeviceName(std::string_view name) {
  // Keeps only what comes before the first "." or ":" and then drops trailing spaces, so "nul .js"
  // is checked as "nul", while a leading space stays and makes " nul.js" no device.
  name = name.substr(0, name.find_first_of(".:"));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.size() < 3) return false;
  std::string upper;
  // Only ASCII letters are upper-cased, by subtracting 32: 'c' (99) becomes 'C' (67).
  for (const char c : name.substr(0, 3)) upper.push_back(c >= 'a' && c <= 'z' ? c - 32 : c);
  const std::string_view rest = name.substr(3);
  if (rest.empty()) return upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL";
  if (upper != "COM" && upper != "LPT") return false;
  // A digit 1 to 9, or the superscripts U+00B9, U+00B2 and U+00B3.
  return (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '9') || rest == "\xC2\xB9" ||
         rest == "\xC2\xB2" || rest == "\xC2\xB3";
}

}  // namespace orvelle
