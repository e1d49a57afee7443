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

}  // namespace orvelle
