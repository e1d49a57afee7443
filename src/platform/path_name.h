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

/// True when `name`, a file name without its directory in internal form,
/// is one that Windows takes for a device in every folder: CON, PRN, AUX,
/// NUL, COM1 to COM9 and LPT1 to LPT9 (and COM and LPT with the superscript
/// digits 1, 2 and 3), in any letter case, alone or followed by an extension
/// (the name is cut at its first "." or ":", trailing spaces dropped).
bool IsWindowsDeviceName(std::string_view name);

}  // namespace orvelle

#endif  // ORVELLE_PLATFORM_PATH_NAME_H_
