#include "driver/driver.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bytes/threads.h"
#include "bytes/utf.h"
#include "driver/console.h"
#include "driver/options.h"
#include "mapgen/map_location.h"
#include "mapgen/sources_content.h"
#include "mapgen/writemapfile.h"
#include "platform/path_name.h"
#include "platform/platform.h"
#include "text/failure.h"
#include "text/reporter.h"
#include "text/save_file.h"

namespace orvelle {
namespace {

constexpr std::size_t kMaxReportLength = 1024;

constexpr char kUsage[] = "orvelle z:\\sourcemap\\test.js";

// The help text after the usage line, one line each.
constexpr const char* kHelp[] = {
    "",
    "Gives a generated JavaScript file its source map.",
    "",
    "Every line of the file that stems from a source line carries a marker",
    "mappit_1(\"<source file>:<line>\"). orvelle puts the line",
    "//# sourceMappingURL=<name>.map in front of the file when its text lacks",
    "\"sourceMappingURL\", writes the file back in its own encoding with CR LF",
    "line ends, and writes <name>.map (Source Map revision 3) beside it,",
    "logging each step on standard output.",
    "",
    "Usage: orvelle [OPTION]... FILE.js|FOLDER...",
    "Once an option is given, options and files may mix (-- ends the options),",
    "flags combine (-qW), a value follows \"=\" or comes as the next argument, and",
    "every file (.js, .mjs, .cjs) is processed in turn with its own log.",
    "A folder stands for every .js, .mjs and .cjs file below it, sorted (not",
    "node_modules, folders starting with \".\", links to folders); one of them",
    "without any marker is left untouched. On Windows * and ? in a file argument",
    "are expanded.",
    "Without options only the first argument counts.",
    "  -h, --help                show this help and exit",
    "  -V, --version             show the version and exit",
    "  -q, --quiet               no log; complaints go to standard error",
    "  -W, --warnings            warnings on standard error: PATH:LINE: warning: TEXT",
    "      --strict              as -W; exit code 1 for a file that warned (both written)",
    "      --source-root=TEXT    \"sourceRoot\" of the map (default: source; may be empty)",
    "      --sources-dir=DIR     sources relative to DIR; sourceRoot found per map",
    "      --sources-content[=DIR]  add the sources' texts, read from DIR (default: .)",
    "      --standard            the map in the form that current consumers read",
    "      --encoding=ENC        read a file without a mark as ansi, utf-8 or auto",
    "      --inline              the map inside the reference line; no map file",
    "      --js-map              name the map FILE.js.map",
    "      --lf                  LF line ends in the JavaScript file and the map",
    "      --no-reference        write the map, but no reference line into the file",
    "      --debug-id            a debug ID from the content: \"debugId\" and //# debugId=",
    "      --ignore-list=PATTERN list the sources that match (*, **, ?) in \"ignoreList\"",
    "      --out-dir=DIR         write each file and its map below DIR, at its path",
    "                            relative to its folder argument (a file: its name);",
    "                            the inputs are only read",
    "  -j, --jobs=N              with -q, N files at a time (default: one per processor);",
    "                            standard error as with -j1",
    "",
    "Exit codes (with several files, the highest of theirs):",
    "  0  the file and its map were written",
    "  1  a failure was reported on standard error, or --strict and a warning",
    "  2  no argument, a wrong extension, no such file, or a bad option",
};

// Writes the tool's own lines (help, version) to standard output, each ended
// by the system's line end. Throws Failure EInOutError when standard output
// refuses them.
void WriteLines(const std::vector<std::string_view>& lines) {
  const platform::StdoutKind kind = platform::OpenStdout();
  if (kind == platform::StdoutKind::kUnusable) {
    throw Failure(ErrorKind::kInOutError, IoErrorMessage(platform::IoError::kNotOpenForOutput));
  }
  std::string text;
  for (const std::string_view line : lines) text.append(line).append(platform::TextLineEnd());
  std::string bytes;
  platform::AppendConsoleBytes(kind, text, bytes);
  if (const int error = platform::WriteStdout(bytes.data(), bytes.size())) {
    throw Failure(ErrorKind::kInOutError, IoErrorMessage(error));
  }
}

// Where the standard error of a file's run goes while it runs beside
// others: collected, to be written out in the order of the files.
thread_local std::string* t_collected_errors = nullptr;

// Text on standard error in the OEM code page; a refusal is ignored.
void WriteErrorText(std::string_view text) {
  std::string bytes;
  platform::AppendOemBytes(text, bytes);
  if (t_collected_errors != nullptr) {
    t_collected_errors->append(bytes);
    return;
  }
  platform::WriteStderr(bytes.data(), bytes.size());
}

// One line of the tool's own on standard error. The names and option values
// in it never reach a terminal raw: their control characters are escaped.
void WriteErrorLine(std::string_view line) {
  WriteErrorText(ControlEscaped(line).append(platform::TextLineEnd()));
}

// What standard error says about a command line read without options: that
// its first argument, which looks like an option, is taken for the file,
// and that the arguments after it are ignored. Standard output and the exit
// code are those of the run.
void ExplainFileOnlyReading(const CommandLine& line) {
  const std::string& first = line.files.front();
  if (first.starts_with('-') && !platform::FileExists(first)) {
    WriteErrorLine("orvelle: '" + first +
                   "' is no option; options are spelt as in 'orvelle --help'");
  }
  if (line.ignored > 0) {
    WriteErrorLine("orvelle: " + std::to_string(line.ignored) + " further argument" +
                   (line.ignored == 1 ? "" : "s") +
                   " ignored; give any option (for example -q) to process every file");
  }
}

// The reporter of one file's run: its log lines on `log`, and with -W its
// warnings on standard error, in the form compilers use.
class FileReporter : public Reporter {
 public:
  FileReporter(Log& log, Kind kind, std::string_view path) : Reporter(log, kind), path_(path) {}

  int count() const { return count_; }

 protected:
  void Put(const Warning& warning) override {
    ++count_;
    std::string line = path_;
    if (warning.line) line.append(":").append(std::to_string(std::max(*warning.line, 0) + 1));
    WriteErrorLine(line.append(": warning: ").append(warning.text));
  }

 private:
  std::string path_;
  int count_ = 0;
};

// A complaint about the command line: `line` on the log, or with -q as an
// "orvelle: " line on standard error. Returns kExitUsage.
int Complain(const Options& options, ConsoleLog& console, std::string_view line,
             std::string_view quiet_line) {
  if (options.quiet) {
    WriteErrorLine(std::string("orvelle: ").append(quiet_line));
  } else {
    console << line;
    console.EndLine();
  }
  return kExitUsage;
}

// The files that one call writes, known by their identity, so that no file
// is written twice and no file named in the call is written by another's
// run: a file whose JavaScript file or map is the JavaScript file or map of
// a file named before it in the call is refused, the later one in the order
// of the arguments; a file whose map is a file named after it is refused,
// and that file goes on. Identities are compared only between files that
// were known to exist at the same time, so that a number that the system
// gives again to a new file (an inode freed when its file was replaced)
// never names the wrong file: the files as they were when the call began,
// before anything is written, with each other (hard links, links to files
// that a save replaces), and the files as they are just before each file's
// run (a link that an earlier file's map has brought to life) with the
// earlier files as their runs left them. The call removes no file that it
// has looked at other than by replacing it with its own output, which only
// the file it belongs to does.
class WrittenFiles {
 public:
  WrittenFiles(const std::vector<std::string>& files, const MapFormat& format)
      : maps_(!format.inline_map) {
    for (const std::string& file : files) {
      const PathParts parts = SplitPath(file);
      MapLocation location = LocateMap(parts.directory, parts.name, format);
      Entry entry{{std::move(location.js_path), {}}, {std::move(location.path), {}}, false};
      for (const Role role : Roles()) {
        Written& written = entry.Of(role);
        written.before = platform::FileStateAt(written.path);
      }
      if (entry.js.before) named_[Key(*entry.js.before)] = entries_.size();
      entries_.push_back(std::move(entry));
    }
  }

  /// Throws Failure EFCreateError when the JavaScript file or the map of
  /// file `index` is a file of one claimed before it, or its map is the
  /// JavaScript file of one named after it.
  void Check(std::size_t index) {
    Entry& entry = entries_[index];
    for (const Role role : Roles()) {
      const Written& written = entry.Of(role);
      const std::optional<platform::FileState> now = platform::FileStateAt(written.path);
      for (const Claim& claim : claims_) {
        const std::optional<platform::FileState>& state = claim.as_left ? now : written.before;
        if (!state || Key(*state) != claim.key) continue;
        entry.refused = true;
        const Entry& other = entries_[claim.owner];
        ThrowCreateError(written.path,
                         "It is the same file as " +
                             (claim.role == Role::kJavaScript
                                  ? other.js.path
                                  : other.map.path + ", the map of " + other.js.path) +
                             ", written before it in this call");
      }
      // A map that leads to the file's own JavaScript file is refused as
      // such by the run.
      if (role == Role::kMap && written.before &&
          !(entry.js.before && Key(*entry.js.before) == Key(*written.before))) {
        const auto later = named_.find(Key(*written.before));
        if (later != named_.end() && later->second > index) {
          entry.refused = true;
          ThrowCreateError(written.path, "It is the same file as " +
                                             entries_[later->second].js.path +
                                             ", named after it in this call");
        }
      }
    }
  }

  /// Records the files of file `index`, as they were when the call began
  /// and as its run left them, unless it was refused.
  void Take(std::size_t index) {
    const Entry& entry = entries_[index];
    if (entry.refused) return;
    for (const Role role : Roles()) {
      const Written& written = entry.Of(role);
      if (written.before) claims_.push_back({Key(*written.before), index, role, false});
      if (const auto now = platform::FileStateAt(written.path)) {
        claims_.push_back({Key(*now), index, role, true});
      }
    }
  }

 private:
  // Which of an entry's files a file is.
  enum class Role { kJavaScript, kMap };
  // Which file a state is: its volume and index.
  using FileKey = std::pair<std::uint64_t, std::uint64_t>;
  struct FileKeyHash {
    std::size_t operator()(const FileKey& key) const {
      return std::hash<std::uint64_t>()(key.first * 0x9E3779B97F4A7C15u ^ key.second);
    }
  };
  static FileKey Key(const platform::FileState& state) { return {state.volume, state.index}; }
  // A file that an entry writes, and its identity when the call began.
  struct Written {
    std::string path;
    std::optional<platform::FileState> before;
  };
  struct Entry {
    Written js;
    Written map;
    bool refused;

    Written& Of(Role role) { return role == Role::kJavaScript ? js : map; }
    const Written& Of(Role role) const { return role == Role::kJavaScript ? js : map; }
  };
  struct Claim {
    FileKey key;
    std::size_t owner;  // the entry whose file it is
    Role role;
    bool as_left;  // as the owner's run left it; else as it was when the call began
  };
  // The files that a run writes: its JavaScript file, and its map unless
  // the map goes inline.
  std::span<const Role> Roles() const {
    static constexpr Role kRoles[] = {Role::kJavaScript, Role::kMap};
    return {kRoles, maps_ ? 2u : 1u};
  }

  bool maps_;
  std::vector<Entry> entries_;
  std::vector<Claim> claims_;
  // The JavaScript files named in the call as they were when it began, each
  // with the last entry that names it.
  std::unordered_map<FileKey, std::size_t, FileKeyHash> named_;
};

// The extensions that a file may have.
enum class Extensions {
  kJs,            ///< .js alone
  kJsAndModules,  ///< .js, .mjs and .cjs
};

// True when `root`, a "sourceRoot", is a folder path of this machine rather
// than a URL: neither "//" (another host) nor a scheme before a ":" ("https:",
// "webpack:"); a drive letter ("C:") is a path.
bool IsLocalFolderPath(std::string_view root) {
  if (root.empty() || root.starts_with("//")) return false;
  const std::size_t colon = root.find(':');
  if (colon == std::string_view::npos || colon < 2) return true;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto scheme_char = [&](char c) {
    return letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  };
  const std::string_view scheme = root.substr(0, colon);
  return !letter(scheme[0]) || !std::all_of(scheme.begin(), scheme.end(), scheme_char);
}

// The folders that the options name for the JavaScript file `parts` and that
// are not there, each as its warning says (with --strict, its usage error):
// --sources-dir, the directory of --sources-content, and a --source-root
// that is a local folder path, which a consumer looks for from the map's
// folder.
std::vector<std::string> MissingFolders(const MapOptions& options, const MapFormat& format,
                                        const PathParts& parts) {
  std::vector<std::string> missing;
  if (!options.sources_base.empty() && platform::NoDirectoryAt(options.sources_base)) {
    missing.push_back("--sources-dir=" + options.sources_base +
                      ": no such folder; \"sourceRoot\" leads to no sources");
  }
  if (options.sources_content && !options.sources_dir.empty() &&
      platform::NoDirectoryAt(options.sources_dir)) {
    missing.push_back("--sources-content=" + options.sources_dir +
                      ": no such folder; no source text can be read from it");
  }
  if (options.source_root_given && IsLocalFolderPath(options.source_root)) {
    const std::string folder =
        SourcePath(LocateMap(parts.directory, parts.name, format).folder, options.source_root);
    if (platform::NoDirectoryAt(folder)) {
      missing.push_back("--source-root=" + options.source_root + ": no folder \"" + folder +
                        "\" seen from the map; \"sourceRoot\" leads to no sources");
    }
  }
  return missing;
}

// One file of the call, as the arguments give it.
struct CallFile {
  std::string path;
  /// Its path relative to its folder argument, or its name: where --out-dir
  /// puts it.
  std::string relative;
  /// Found by a folder argument; such a file without a marker is left alone.
  bool found_in_folder = false;
  /// A folder that could not be listed: its system error code; `path` names
  /// the folder.
  int list_error = 0;
};

// Appends `name` to the folder path `folder` with the system's separator.
std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  const std::string_view separators = platform::DirectorySeparators();
  if (!path.empty() && separators.find(path.back()) == std::string_view::npos) {
    path.push_back(separators.front());
  }
  return path.append(name);
}

// True when `name` is that of a file that a folder argument maps.
bool HasScriptExtension(std::string_view name) {
  const std::string_view extension = Extension(name);
  return extension == ".js" || extension == ".mjs" || extension == ".cjs";
}

// Appends the files below the folder `root` that a folder argument maps:
// every .js, .mjs and .cjs file, in the byte order of their paths relative
// to `root` spelt with "/", which is the same on every system. Folders named
// node_modules or starting with "." are left out, and links to folders are
// not followed. `skipped`, when given, is a folder left out too (the
// --out-dir folder, so that a second run does not take the first one's
// output for input). A folder that cannot be listed is a file of its own in
// the order, with its error.
void AddFolder(const std::string& root, const std::optional<platform::FileState>& skipped,
               std::vector<CallFile>& files) {
  struct Found {
    std::string key;       // relative to `root`, "/" between the parts
    std::string relative;  // the same with the system's separator
    std::string path;
    int list_error;
  };
  std::vector<Found> found;
  std::vector<Found> pending{{"", "", root, 0}};
  std::vector<platform::DirectoryEntry> entries;
  while (!pending.empty()) {
    const Found folder = std::move(pending.back());
    pending.pop_back();
    if (const int error = platform::ListDirectory(folder.path, entries)) {
      found.push_back({folder.key, folder.relative, folder.path, error});
      continue;
    }
    for (const platform::DirectoryEntry& entry : entries) {
      std::string key = folder.key.empty() ? entry.name : folder.key + "/" + entry.name;
      const bool is_folder = entry.kind == platform::EntryKind::kDirectory;
      if (is_folder ? entry.name == "node_modules" || entry.name.starts_with('.')
                    : entry.kind != platform::EntryKind::kFile || !HasScriptExtension(entry.name)) {
        continue;
      }
      Found next{std::move(key), JoinPath(folder.relative, entry.name),
                 JoinPath(folder.path, entry.name), 0};
      if (is_folder && skipped) {
        const std::optional<platform::FileState> state = platform::FileStateAt(next.path);
        if (state && state->volume == skipped->volume && state->index == skipped->index) continue;
      }
      (is_folder ? pending : found).push_back(std::move(next));
    }
  }
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return a.key < b.key; });
  for (Found& file : found) {
    files.push_back({std::move(file.path), std::move(file.relative), true, file.list_error});
  }
}

// The files of a call read with options: a folder stands for the files
// below it (AddFolder), and on Windows a wildcard for the paths it matches
// (one without a match stays as it is); every other argument is a file.
// No folder walk enters `out_dir` (empty: none).
std::vector<CallFile> CallFiles(const std::vector<std::string>& arguments,
                                const std::string& out_dir) {
  std::vector<CallFile> files;
  std::optional<platform::FileState> skipped;
  if (!out_dir.empty()) skipped = platform::FileStateAt(out_dir);
  const auto add = [&](const std::string& path) {
    if (platform::IsDirectory(path)) {
      AddFolder(path, skipped, files);
    } else {
      files.push_back({path, std::string(SplitPath(path).name)});
    }
  };
  for (const std::string& argument : arguments) {
    const std::vector<std::string> matches = platform::ExpandWildcards(argument);
    if (matches.empty()) {
      add(argument);
    } else {
      for (const std::string& match : matches) add(match);
    }
  }
  return files;
}

// With --out-dir: the message about the first file that the call would
// write over one of its inputs (found by identity, through links), or
// nothing. `outputs` are the JavaScript files written, in the order of
// `inputs`.
std::optional<std::string> OutputOverInput(const std::vector<CallFile>& inputs,
                                           const std::vector<std::string>& outputs,
                                           const MapFormat& format) {
  std::vector<std::pair<platform::FileState, const std::string*>> read;
  for (const CallFile& input : inputs) {
    if (input.list_error != 0) continue;
    if (const auto state = platform::FileStateAt(input.path))
      read.emplace_back(*state, &input.path);
  }
  for (const std::string& output : outputs) {
    const PathParts parts = SplitPath(output);
    const MapLocation location = LocateMap(parts.directory, parts.name, format);
    for (const std::string* written : {&location.js_path, &location.path}) {
      if (format.inline_map && written == &location.path) continue;
      const auto state = platform::FileStateAt(*written);
      if (!state) continue;
      for (const auto& [input_state, input_path] : read) {
        if (input_state.volume == state->volume && input_state.index == state->index) {
          return "--out-dir: " + *written + " is the input " + *input_path +
                 "; nothing is written over an input";
        }
      }
    }
  }
  return std::nullopt;
}

// A usage error: its message and the hint on standard error.
int UsageError(std::string_view message) {
  WriteErrorLine(std::string("orvelle: ").append(message));
  WriteErrorLine("Try 'orvelle --help'.");
  return kExitUsage;
}

// Checks the name of one file and processes it; returns its exit code.
// `extensions`: the ones that the file may have. `written`, when given,
// refuses a file that an earlier one of the call writes.
int ProcessFile(const std::string& file, const std::string& output, const Options& options,
                const MapFormat& format, Extensions extensions, ConsoleLog& console,
                WrittenFiles* written, std::size_t index, Mutex* turn = nullptr) {
  const PathParts parts = SplitPath(output);
  const std::string_view extension = Extension(parts.name);
  const bool module = extension == ".mjs" || extension == ".cjs";
  if (extension != ".js" && !(module && extensions == Extensions::kJsAndModules)) {
    return Complain(options, console, "Fileextension must be .js",
                    file + ": Fileextension must be .js");
  }
  if (!platform::FileExists(file)) {
    return Complain(options, console, "Could not find " + file, "Could not find " + file);
  }
  if (written != nullptr) written->Check(index);
  const bool elsewhere = output != file;
  if (elsewhere && !parts.directory.empty()) {
    if (const int error = platform::MakeDirectories(parts.directory)) {
      ThrowCreateError(parts.directory, platform::ErrorText(error));
    }
  }
  // The kind of run is chosen here once: -q drops the log, -W reports warnings.
  std::optional<QuietLog> quiet;
  if (options.quiet) quiet.emplace();
  Log& log = quiet ? static_cast<Log&>(*quiet) : console;
  const Reporter::Kind kind =
      options.quiet ? (options.warnings ? Reporter::Kind::kQuietWarnings : Reporter::Kind::kQuiet)
                    : (options.warnings ? Reporter::Kind::kWarnings : Reporter::Kind::kNormal);
  FileReporter reporter(log, kind, file);
  if (reporter.warns()) {
    for (const std::string& folder : MissingFolders(options.map, format, parts)) {
      reporter.Warn({std::nullopt, folder});
    }
  }
  writemapfile(parts.directory, parts.name, reporter, format,
               elsewhere ? std::string_view(file) : std::string_view(), turn);
  return options.strict && reporter.count() > 0 ? kExitFailure : kExitDone;
}

// The settings of a call's files: those named, and those a folder found.
struct Formats {
  const MapFormat& named;
  const MapFormat& found;
};

// The run of one file of the call (ProcessFile), or the failure of a
// folder that could not be listed.
int ProcessCallFile(const CallFile& call_file, const std::string& output, const Options& options,
                    const Formats& formats, Extensions extensions, ConsoleLog& console,
                    WrittenFiles* written, std::size_t index, Mutex* turn = nullptr) {
  if (call_file.list_error != 0) {
    throw Failure(ErrorKind::kFOpenError, "Cannot list the folder " + call_file.path,
                  platform::ErrorText(call_file.list_error));
  }
  return ProcessFile(call_file.path, output, options,
                     call_file.found_in_folder ? formats.found : formats.named, extensions, console,
                     written, index, turn);
}

// Reports a failure on standard error: without options in the failure
// report's form; with options, for the file `file`, as one line that names
// it and gives the system's reason when there is one.
void Report(ConsoleLog& console, const Failure& failure, const std::string* file) {
  console.FlushQuietly();
  if (file != nullptr) {
    std::string line = "orvelle: " + *file + ": ";
    line.append(failure.kind_name()).append(": ").append(failure.message());
    if (!failure.reason().empty()) line.append(": ").append(failure.reason());
    WriteErrorLine(line);
    return;
  }
  WriteErrorText(FailureReport(failure.kind_name(), platform::ModuleName(), failure.message()) +
                 "\r\n");
}

// Runs `body` and flushes the log; a failure that escapes either is
// reported (see Report). Returns the body's exit code, or kExitFailure
// after a report.
template <typename Body>
int Reported(ConsoleLog& console, const std::string* file, Body&& body) {
  try {
    const int code = body();
    console.Flush();  // a lost log must not pass for success
    return code;
  } catch (const Failure& failure) {
    Report(console, failure, file);
  } catch (const std::bad_alloc&) {
    Report(console, Failure(ErrorKind::kOutOfMemory, "Out of memory"), file);
  }
  return kExitFailure;
}

// Which file `path` is or will be once written: the identity of the file
// there, or of the nearest folder above it that is there and the caseless
// names below it. Nothing when that cannot be told for sure (something that
// leads nowhere is on the way, a ".." below a missing folder).
std::optional<std::string> FutureKey(std::string_view path) {
  const std::string_view separators = platform::DirectorySeparators();
  std::string at(path);
  std::string below;
  for (int depth = 0; depth < 256; ++depth) {
    if (const auto state = platform::FileStateAt(at.empty() ? std::string_view(".") : at)) {
      return std::to_string(state->volume) + ":" + std::to_string(state->index) + below;
    }
    if (at.empty() || platform::EntryAt(at)) return std::nullopt;
    PathParts parts = SplitPath(at);
    if (parts.name.empty() || parts.name == "." || parts.name == "..") return std::nullopt;
    std::string key("/");
    platform::AppendCaselessKey(parts.name, key);
    below.insert(0, key);
    at = std::move(parts.directory);
    while (at.size() > 1 && separators.find(at.back()) != std::string_view::npos) at.pop_back();
    if (at.size() == 1 && separators.find(at.back()) != std::string_view::npos) {
      return std::nullopt;  // the root is always there; something is amiss
    }
  }
  return std::nullopt;
}

// True when the files that the call writes (`files` and their maps) are
// known to be all different files, which no file's run can change: then
// no identity check of WrittenFiles can refuse one, and the files may run
// in any order.
bool WriteApart(const std::vector<std::string>& files, const MapFormat& format) {
  std::unordered_set<std::string> keys;
  for (const std::string& file : files) {
    const PathParts parts = SplitPath(file);
    const MapLocation location = LocateMap(parts.directory, parts.name, format);
    for (const std::string* written : {&location.js_path, &location.path}) {
      std::optional<std::string> key = FutureKey(*written);
      if (!key || !keys.insert(*std::move(key)).second) return false;
    }
  }
  return true;
}

// Runs the files of a quiet call on `jobs` threads: each loads and scans its
// file on its own, then saves its files in turn with the others (one save
// at a time, the end of the run held from its first commit to its map as
// ever). What a file's run writes on standard error is collected and
// written in the order of the files, so that it is that of one run after
// the other. At most a few files per thread are ahead of the one written
// out. A request to end the run (Ctrl+C, SIGTERM) lets the files in flight
// finish and ends it then, as the request would have. Returns the highest
// exit code, or nothing when no thread could be started (nothing has run).
std::optional<int> ProcessSideBySide(const std::vector<CallFile>& call_files,
                                     const std::vector<std::string>& files, const Options& options,
                                     const Formats& formats, Extensions extensions, unsigned jobs) {
  struct Outcome {
    bool done = false;
    int code = kExitDone;
    std::string errors;
  };
  std::vector<Outcome> outcomes(files.size());
  Mutex mutex;  // guards outcomes, next, written_out and stop
  ConditionVariable changed;
  std::size_t next = 0;
  std::size_t written_out = 0;
  bool stop = false;
  Mutex turn;
  const std::size_t ahead = std::size_t{4} * jobs;
  const auto work = [&] {
    ConsoleLog console;  // the run is quiet: nothing goes to it
    for (;;) {
      std::size_t i = 0;
      {
        UniqueLock<Mutex> lock(mutex);
        changed.wait(lock,
                     [&] { return stop || next >= files.size() || next < written_out + ahead; });
        if (stop || next >= files.size()) return;
        i = next++;
      }
      std::string errors;
      t_collected_errors = &errors;
      const int code = Reported(console, &call_files[i].path, [&] {
        return ProcessCallFile(call_files[i], files[i], options, formats, extensions, console,
                               nullptr, i, &turn);
      });
      t_collected_errors = nullptr;
      {
        const std::lock_guard<Mutex> lock(mutex);
        outcomes[i] = {true, code, std::move(errors)};
      }
      changed.notify_all();
    }
  };
  platform::EndRequests requests;
  std::vector<Thread> threads;
  for (unsigned k = 0; k < jobs && k < files.size(); ++k) {
    try {
      threads.push_back(platform::StartThread(work));
    } catch (const std::system_error&) {
      break;  // as many as there are
    }
  }
  if (threads.empty()) return std::nullopt;
  const auto finish = [&] {
    {
      const std::lock_guard<Mutex> lock(mutex);
      stop = true;
    }
    changed.notify_all();
    for (Thread& thread : threads) thread.join();
  };
  int code = kExitDone;
  bool ended = false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    UniqueLock<Mutex> lock(mutex);
    while (!outcomes[i].done && !ended) {
      lock.unlock();
      ended = requests.Taken(0);
      if (ended) finish();  // the files in flight end, old or new
      lock.lock();
      if (!outcomes[i].done && !ended) changed.wait_for(lock, std::chrono::milliseconds(20));
    }
    if (!outcomes[i].done) break;
    Outcome outcome = std::move(outcomes[i]);
    written_out = i + 1;
    lock.unlock();
    changed.notify_all();
    platform::WriteStderr(outcome.errors.data(), outcome.errors.size());
    code = std::max(code, outcome.code);
  }
  if (!ended) finish();
  if (ended) requests.End();
  return code;
}

// Processes the files of `line` in turn, each with its own log and failure
// report; returns the highest of their exit codes.
int ProcessFiles(const CommandLine& line, ConsoleLog& console) {
  const MapFormat format = ChooseMapFormat(line.options.map);
  MapFormat folder_format = format;
  folder_format.untouched_without_marker = true;
  const Formats formats{format, folder_format};
  std::vector<CallFile> call_files;
  if (line.any_option) {
    call_files = CallFiles(line.files, line.options.out_dir);
  } else {
    call_files.push_back({line.files.front(), {}});
  }
  // The files written: the inputs themselves, or with --out-dir each at its
  // place below that folder.
  const std::string& out_dir = line.options.out_dir;
  std::vector<std::string> files;
  files.reserve(call_files.size());
  for (const CallFile& file : call_files) {
    files.push_back(out_dir.empty() ? file.path : JoinPath(out_dir, file.relative));
  }
  if (!out_dir.empty()) {
    if (const std::optional<std::string> clash = OutputOverInput(call_files, files, format)) {
      return UsageError(*clash);
    }
  }
  // --strict: a folder that the options name and that is not there is a
  // usage error, before any file is touched.
  if (line.options.strict) {
    for (const std::string& file : files) {
      const std::vector<std::string> missing =
          MissingFolders(line.options.map, format, SplitPath(file));
      if (!missing.empty()) return UsageError(missing.front());
    }
  }
  // Modules are accepted on a line read with options; without any, a file
  // must be .js.
  const Extensions extensions = line.any_option ? Extensions::kJsAndModules : Extensions::kJs;
  // Several files: none may be written twice, by looking at them all before
  // anything is written.
  // A quiet run of files that write no file in common runs them side by
  // side; its standard error is that of one after the other.
  const unsigned jobs = line.options.jobs != 0 ? line.options.jobs : platform::ProcessorCount();
  if (jobs > 1 && files.size() > 1 && line.options.quiet && !format.inline_map &&
      WriteApart(files, format)) {
    if (const std::optional<int> parallel_code =
            ProcessSideBySide(call_files, files, line.options, formats, extensions, jobs)) {
      return *parallel_code;
    }
  }
  std::optional<WrittenFiles> written;
  if (files.size() > 1) written.emplace(files, format);
  int code = kExitDone;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& file = files[i];
    const CallFile& call_file = call_files[i];
    // Each file's failure is reported here so that the next file still runs.
    const int file_code = Reported(console, line.any_option ? &call_file.path : nullptr, [&] {
      return ProcessCallFile(call_file, file, line.options, formats, extensions, console,
                             written ? &*written : nullptr, i);
    });
    if (written && file_code != kExitUsage && call_file.list_error == 0) written->Take(i);
    code = std::max(code, file_code);
  }
  return code;
}

int Run(const std::vector<std::string>& arguments, ConsoleLog& console) {
  const CommandLine line = ParseCommandLine(arguments);
  switch (line.action) {
    case CommandLine::Action::kHelp: {
      std::vector<std::string_view> lines{kUsage};
      lines.insert(lines.end(), std::begin(kHelp), std::end(kHelp));
      WriteLines(lines);
      return kExitDone;
    }
    case CommandLine::Action::kVersion:
      WriteLines({"orvelle " ORVELLE_VERSION});
      return kExitDone;
    case CommandLine::Action::kUsageError:
      return UsageError(line.error);
    case CommandLine::Action::kRun:
      break;
  }
  if (line.files.empty()) return Complain(line.options, console, kUsage, "no file given");
  if (!line.any_option) ExplainFileOnlyReading(line);
  return ProcessFiles(line, console);
}

}  // namespace

std::string FailureReport(std::string_view kind_name, std::string_view module,
                          std::string_view message) {
  std::string text;
  text.append("Exception ").append(kind_name).append(" in module ");
  AppendControlEscaped(module, /*keep_line_ends=*/false, text);
  text.append(" at 00000000.\r\n");
  AppendControlEscaped(message, /*keep_line_ends=*/false, text);
  if (!message.empty() && message.back() != '.') text.push_back('.');
  text.append("\r\n");
  std::string scratch;
  return std::string(Utf16Prefix(text, kMaxReportLength, scratch));
}

int RunMain(int argc, char** argv) {
  platform::StartProcess();
  ConsoleLog console;
  return Reported(console, nullptr, [&] { return Run(platform::Arguments(argc, argv), console); });
}

}  // namespace orvelle
