#include "driver/driver.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "driver/console.h"
#include "driver/options.h"
#include "mapgen/writemapfile.h"
#include "platform/platform.h"
#include "text/failure.h"
#include "text/warning_sink.h"
#include "bytes/utf.h"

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
    "Usage: orvelle [OPTION]... FILE.js...",
    "Options come before the files; -- ends them. With at least one option every",
    "argument after them is a file, each processed in turn with its own log.",
    "Without options only the first argument counts.",
    "  -h, --help                show this help and exit",
    "  -V, --version             show the version and exit",
    "  -q, --quiet               no log; complaints go to standard error",
    "  -W, --warnings            warnings on standard error: PATH:LINE: warning: TEXT",
    "      --strict              as -W; exit code 1 for a file that warned (both written)",
    "      --source-root=TEXT    \"sourceRoot\" of the map (default: source; may be empty)",
    "      --sources-content[=DIR]  add the sources' texts, read from DIR (default: .)",
    "      --standard            the map in the form that current consumers read",
    "",
    "Exit codes (with several files, the highest of theirs):",
    "  0  the file and its map were written",
    "  1  a failure was reported on standard error, or --strict and a warning",
    "  2  no argument, a name not ending in .js, no such file, or a bad option",
};

// Writes the tool's own lines (help, version) to standard output, each ended
// by the system's line end. Throws Failure EInOutError when standard output
// refuses them.
void WriteLines(const std::vector<std::string_view>& lines) {
  const platform::StdoutKind kind = platform::OpenStdout();
  if (kind == platform::StdoutKind::kUnusable) {
    throw Failure(ErrorKind::kInOutError, IoErrorMessage(105));
  }
  std::string text;
  for (const std::string_view line : lines) text.append(line).append(platform::TextLineEnd());
  std::string bytes;
  platform::AppendConsoleBytes(kind, text, bytes);
  if (const int error = platform::WriteStdout(bytes.data(), bytes.size())) {
    throw Failure(ErrorKind::kInOutError, IoErrorMessage(error));
  }
}

// Text on standard error in the OEM code page; a refusal is ignored.
void WriteErrorText(std::string_view text) {
  std::string bytes;
  platform::AppendOemBytes(text, bytes);
  platform::WriteStderr(bytes.data(), bytes.size());
}

// One line of the tool's own on standard error.
void WriteErrorLine(std::string_view line) {
  WriteErrorText(std::string(line).append(platform::TextLineEnd()));
}

// Warnings about one file on standard error, in the form compilers use.
class StderrWarnings : public WarningSink {
 public:
  explicit StderrWarnings(std::string_view path) : path_(path) {}

  void Warn(std::int32_t line, std::string_view text) override {
    ++count_;
    WriteErrorLine(path_ + ":" + std::to_string(std::max(line, 0) + 1) + ": warning: " +
                   std::string(text));
  }
  void WarnFile(std::string_view text) override {
    ++count_;
    WriteErrorLine(path_ + ": warning: " + std::string(text));
  }
  int count() const { return count_; }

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

// Checks the name of one file and processes it; returns its exit code.
int ProcessFile(const std::string& combo, const Options& options, ConsoleLog& console) {
  const ArgumentParts parts = SplitArgument(combo);
  if (Extension(parts.filename) != ".js") {
    return Complain(options, console, "Fileextension must be .js",
                    combo + ": Fileextension must be .js");
  }
  if (!platform::FileExists(combo)) {
    return Complain(options, console, "Could not find " + combo, "Could not find " + combo);
  }
  std::optional<QuietLog> quiet;
  if (options.quiet) quiet.emplace();
  Log& log = quiet ? static_cast<Log&>(*quiet) : console;
  StderrWarnings warnings(combo);
  writemapfile(parts.path, parts.filename, log, options.map,
               options.warnings ? &warnings : nullptr);
  return options.strict && warnings.count() > 0 ? kExitFailure : kExitDone;
}

void Report(ConsoleLog& console, const Failure& failure) {
  console.FlushQuietly();
  WriteErrorText(
      FailureReport(failure.kind_name(), platform::ModuleName(), failure.message()) + "\r\n");
}

// Runs `body` and flushes the log; a failure that escapes either is
// reported. Returns the body's exit code, or kExitFailure after a report.
template <typename Body>
int Reported(ConsoleLog& console, Body&& body) {
  try {
    const int code = body();
    console.Flush();  // a lost log must not pass for success
    return code;
  } catch (const Failure& failure) {
    Report(console, failure);
  } catch (const std::bad_alloc&) {
    Report(console, Failure(ErrorKind::kOutOfMemory, "Out of memory"));
  }
  return kExitFailure;
}

// One file, its failure reported here so that the next file still runs.
int RunFile(const std::string& combo, const Options& options, ConsoleLog& console) {
  return Reported(console, [&] { return ProcessFile(combo, options, console); });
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
      WriteErrorLine("orvelle: " + line.error);
      WriteErrorLine("Try 'orvelle --help'.");
      return kExitUsage;
    case CommandLine::Action::kRun:
      break;
  }
  if (line.files.empty()) return Complain(line.options, console, kUsage, "no file given");
  int code = kExitDone;
  for (const std::string& file : line.files) {
    code = std::max(code, RunFile(file, line.options, console));
  }
  return code;
}

}  // namespace

ArgumentParts SplitArgument(std::string_view combo, std::string_view separators) {
  const std::size_t last = combo.find_last_of(separators);
  if (last == std::string_view::npos) return {"", std::string(combo)};
  return {std::string(combo.substr(0, last + 1)), std::string(combo.substr(last + 1))};
}

std::string_view Extension(std::string_view filename) {
  const std::size_t dot = filename.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : filename.substr(dot);
}

std::string FailureReport(std::string_view kind_name, std::string_view module,
                          std::string_view message) {
  std::string text;
  text.append("Exception ").append(kind_name).append(" in module ").append(module);
  text.append(" at 00000000.\r\n").append(message);
  if (!message.empty() && message.back() != '.') text.push_back('.');
  text.append("\r\n");
  std::string scratch;
  return std::string(Utf16Prefix(text, kMaxReportLength, scratch));
}

int RunMain(int argc, char** argv) {
  platform::StartProcess();
  ConsoleLog console;
  return Reported(console, [&] { return Run(platform::Arguments(argc, argv), console); });
}

}  // namespace orvelle
