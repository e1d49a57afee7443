// The parts of a path by the system's directory separators: where its
// directory part ends, its name and its name's extension. One rule for every
// caller: the directory part runs up to and including the last separator.
#ifndef ORVELLE_PLATFORM_PATH_NAME_H_
#define ORVELLE_PLATFORM_PATH_NAME_H_

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace orvelle {

/// A path cut after its last character of the directory separators:
/// `directory` is empty or ends with a separator, `name` holds none.
struct PathParts {
  std::string directory;
  std::string name;
};

/// The position in `path` just after its last character of `separators`;
/// 0 when it holds none.
std::size_t NameStart(std::string_view path,
                      std::string_view separators = platform::DirectorySeparators());

/// `path` cut at NameStart.
PathParts SplitPath(std::string_view path,
                    std::string_view separators = platform::DirectorySeparators());

/// The extension of the name of `path`: from the name's last "." to the end,
/// "." included; empty when the name holds no ".".
std::string_view Extension(std::string_view path,
                           std::string_view separators = platform::DirectorySeparators());

}  // namespace orvelle

#endif  // ORVELLE_PLATFORM_PATH_NAME_H_
