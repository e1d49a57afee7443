#include "mapgen/source_root.h"

#include <cstddef>
#include <vector>

namespace orvelle {
namespace {

// True for a character of `separators` other than ":", which ends a drive
// and so belongs to the drive's name.
struct IsSeparator {
  std::string_view separators;
  bool operator()(char c) const { return c != ':' && separators.find(c) != std::string_view::npos; }
};

// A path cut into its root and the names below it.
struct SplitPath {
  std::string root;
  std::vector<std::string_view> names;
};

SplitPath Split(std::string_view path, std::string_view separators) {
  const IsSeparator is_separator{separators};
  const bool share = path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]);
  std::vector<std::string_view> names;
  bool first = true;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !is_separator(path[i])) continue;
    const std::string_view name = path.substr(start, i - start);
    // The first name is the root even when empty ("/x" on POSIX).
    if (!name.empty() || (first && !share)) names.push_back(name);
    first = false;
    start = i + 1;
  }
  SplitPath split;
  const std::size_t root_names = share ? 2 : 1;
  for (std::size_t i = 0; i < root_names && i < names.size(); ++i) {
    if (i > 0) split.root.push_back('/');
    for (const char c : names[i]) {
      split.root.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c);
    }
  }
  if (names.size() > root_names) {
    split.names.assign(names.begin() + static_cast<std::ptrdiff_t>(root_names), names.end());
  }
  return split;
}

}  // namespace

std::optional<std::string> RelativeRoot(std::string_view from, std::string_view to,
                                        std::string_view separators) {
  const SplitPath a = Split(from, separators);
  const SplitPath b = Split(to, separators);
  if (a.root != b.root) return std::nullopt;
  std::size_t common = 0;
  while (common < a.names.size() && common < b.names.size() && a.names[common] == b.names[common]) {
    ++common;
  }
  std::string way;
  for (std::size_t i = common; i < a.names.size(); ++i) way.append("../");
  for (std::size_t i = common; i < b.names.size(); ++i) way.append(b.names[i]).push_back('/');
  return way.empty() ? "./" : way;
}

std::string DirectoryFileUrl(std::string_view dir, std::string_view separators) {
  const IsSeparator is_separator{separators};
  std::string url = "file://";
  // A drive or a POSIX path needs the "/" that starts the URL's path; a
  // share gives the host, the pair of separators standing for "//".
  const bool share = dir.size() >= 2 && is_separator(dir[0]) && is_separator(dir[1]);
  if (share) {
    dir.remove_prefix(2);
  } else if (dir.empty() || !is_separator(dir[0])) {
    url.push_back('/');
  }
  for (const char c : dir) url.push_back(is_separator(c) ? '/' : c);
  if (url.back() != '/') url.push_back('/');
  return url;
}

}  // namespace orvelle
