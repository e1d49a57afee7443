// The command line: options first, then the files.
//
// Without any option the tool reads its command line as it always has: the
// first argument is the file and the rest is ignored, and -h/--help or
// -V/--version as that first argument ask for the help or the version. An
// argument that is no option, met before any option, is therefore a file
// name, whatever it looks like. Once an option is recognised, every argument
// that starts with "-" is an option until the first one that does not, or
// until "--"; all arguments after that are files, each processed in turn.
#ifndef ORVELLE_DRIVER_OPTIONS_H_
#define ORVELLE_DRIVER_OPTIONS_H_

#include <string>
#include <vector>

#include "mapgen/map_options.h"

namespace orvelle {

/// What the options ask of a run.
struct Options {
  bool quiet = false;     ///< -q: no log; complaints go to standard error
  bool warnings = false;  ///< -W (or --strict): warnings on standard error
  bool strict = false;    ///< --strict: a file that warned ends with exit code 1
  MapOptions map;         ///< --source-root, --sources-content, --standard
};

/// The command line, read.
struct CommandLine {
  enum class Action {
    kRun,         ///< process `files`
    kHelp,        ///< show the help
    kVersion,     ///< show the version
    kUsageError,  ///< an option that is not one; `error` says which
  };
  Action action = Action::kRun;
  bool any_option = false;  ///< at least one option was given
  Options options;
  /// The files in order. Without options, at most the first argument.
  std::vector<std::string> files;
  std::string error;  ///< for kUsageError: the message, without "orvelle: "
};

/// Reads `arguments` (the program's name left out).
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace orvelle

#endif  // ORVELLE_DRIVER_OPTIONS_H_
