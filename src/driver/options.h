// The command line.
//
// Without any recognised option the first argument is the file and the rest
// is ignored. An argument that is no option, met before any recognised
// option, is therefore a file name, whatever it looks like.
//
// Once some argument before the first "--" is a recognised option (an exact
// long name, with or without "=VALUE", or a group of known one-letter flags
// such as "-qW"), the whole line is read as GNU tools read theirs: options
// may stand anywhere among the files; one-letter flags combine; an option
// that needs a value takes it after "=" or as the next argument, whatever
// that looks like; "--" ends the options; "-" alone is a file; an argument
// that starts with "-" and is no option is a usage error, and so is a value
// given to an option that takes none. Long names are never abbreviated: an
// abbreviation would change meaning the day a new option shares its prefix.
#ifndef ORVELLE_DRIVER_OPTIONS_H_
#define ORVELLE_DRIVER_OPTIONS_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "mapgen/map_format.h"
#include "text/input_encoding.h"

namespace orvelle {

/// The shape of the map file.
enum class MapForm {
  /// The JavaScript file's encoding; a one-field segment in front of every
  /// mapped line's four-field segment; "file" names the map itself.
  kDefault,
  /// The form current consumers read: UTF-8 without a byte-order mark, one
  /// four-field segment per mapped line (an unmapped line keeps its one-field
  /// segment, so that no lookup runs on into the line before),
  /// "file" naming the JavaScript file, "/" for "\" in source names and a
  /// non-empty "sourceRoot" that ends with "/".
  kStandard,
};

/// The options that shape the files, as given; ChooseMapFormat turns them
/// into the settings that the stages read.
struct MapOptions {
  MapForm form = MapForm::kDefault;
  std::string source_root = "source";  ///< the value of "sourceRoot", unescaped
  bool source_root_given = false;      ///< --source-root was given
  bool sources_content = false;        ///< write "sourcesContent"
  /// Put in front of each source name to read its text (a "/" in between
  /// when it ends with none); empty: the current directory.
  std::string sources_dir;
  /// --encoding; unset: kAuto for the standard form (and --inline, whose
  /// map is in it), kAnsi otherwise.
  std::optional<InputEncoding> encoding;
  /// --sources-dir: the directory that the markers' names are relative to;
  /// empty when not given. "sourceRoot" is then the way from the map to it.
  std::string sources_base;
  bool inline_map = false;  ///< --inline: the map goes into the reference line
  bool js_map = false;      ///< --js-map: the map is named FILE.js.map
  bool lf = false;          ///< --lf: lines end with LF instead of CR LF
  bool debug_id = false;    ///< --debug-id: a debug ID in the map and the file
  /// --ignore-list, in the order given: patterns of the sources to list in
  /// "ignoreList".
  std::vector<std::string> ignore_list;
  bool no_reference = false;  ///< --no-reference: the file gets no reference line
  /// Some option was given: the reading of option mode, in which markers are
  /// JavaScript strings, a reference is a reference comment and source names
  /// are compared as the file system compares them.
  bool options_given = false;
};

/// The settings that `options` ask for: the default form, or the standard
/// form for --standard and --inline (whose map is in it); the sources read
/// from the --sources-dir directory unless --sources-content names another.
MapFormat ChooseMapFormat(const MapOptions& options);

/// The most files that -j lets run at the same time.
inline constexpr unsigned kMaxJobs = 1024;

/// What the options ask of a run.
struct Options {
  bool quiet = false;     ///< -q: no log; complaints go to standard error
  bool warnings = false;  ///< -W (or --strict): warnings on standard error
  bool strict = false;    ///< --strict: a file that warned ends with exit code 1
  MapOptions map;         ///< the options that shape the files
  /// --out-dir: the folder below which the files are written, each at its
  /// path relative to its folder argument (a file argument: its name); the
  /// inputs are only read. Empty: every file is rewritten in place.
  std::string out_dir;
  /// -j, --jobs: how many files run at the same time; 0: as many as the
  /// processors the process may use.
  unsigned jobs = 0;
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
  bool any_option = false;  ///< at least one option was recognised
  Options options;
  /// The files in order. Without options, at most the first argument.
  std::vector<std::string> files;
  /// Without options: how many arguments after the first are ignored.
  std::size_t ignored = 0;
  std::string error;  ///< for kUsageError: the message, without "orvelle: "
};

/// Reads `arguments` (the program's name left out).
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace orvelle

#endif  // ORVELLE_DRIVER_OPTIONS_H_
