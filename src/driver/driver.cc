#include "driver/driver.h"

#include <new>
#include <optional>

#include "driver/console.h"
#include "mapgen/writemapfile.h"
#include "platform/platform.h"
#include "text/failure.h"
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
    "Options (only as the first argument):",
    "  -h, --help     show this help and exit",
    "  -V, --version  show the version and exit",
    "",
    "Exit codes:",
    "  0  the file and its map were written",
    "  1  a failure was reported on standard error",
    "  2  no argument, a name not ending in .js, or no such file",
};

int Run(int argc, char** argv, ConsoleLog& console) {
  const std::optional<std::string> combo = platform::FirstArgument(argc, argv);
  if (!combo) {
    console << kUsage;
    console.EndLine();
    return kExitUsage;
  }
  if (*combo == "-h" || *combo == "--help") {
    console << kUsage;
    console.EndLine();
    for (const char* line : kHelp) {
      console << std::string_view(line);
      console.EndLine();
    }
    return kExitDone;
  }
  if (*combo == "-V" || *combo == "--version") {
    console << "orvelle " << std::string_view(ORVELLE_VERSION);
    console.EndLine();
    return kExitDone;
  }
  const ArgumentParts parts = SplitArgument(*combo);
  if (Extension(parts.filename) != ".js") {
    console << "Fileextension must be .js";
    console.EndLine();
    return kExitUsage;
  }
  if (!platform::FileExists(*combo)) {
    console << "Could not find " << *combo;
    console.EndLine();
    return kExitUsage;
  }
  writemapfile(parts.path, parts.filename, console);
  return kExitDone;
}

void Report(ConsoleLog& console, const Failure& failure) {
  console.FlushQuietly();
  std::string bytes;
  platform::AppendOemBytes(
      FailureReport(failure.kind_name(), platform::ModuleName(), failure.message()), bytes);
  bytes.append("\r\n");
  platform::WriteStderr(bytes.data(), bytes.size());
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
  try {
    const int code = Run(argc, argv, console);
    console.Flush();  // a lost log must not pass for success
    return code;
  } catch (const Failure& failure) {
    Report(console, failure);
  } catch (const std::bad_alloc&) {
    Report(console, Failure(ErrorKind::kOutOfMemory, "Out of memory"));
  }
  return kExitFailure;
}

}  // namespace orvelle
