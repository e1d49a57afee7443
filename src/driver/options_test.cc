#include "driver/options.h"

#include <gtest/gtest.h>

namespace orvelle {
namespace {

// The outcome of a command line in one line of text, to compare in a table:
// the action and error, then each option that differs from its default, then
// the files.
std::string Describe(const CommandLine& line) {
  std::string out;
  switch (line.action) {
    case CommandLine::Action::kRun: out = "run"; break;
    case CommandLine::Action::kHelp: return "help";
    case CommandLine::Action::kVersion: return "version";
    case CommandLine::Action::kUsageError: return "error: " + line.error;
  }
  const Options& o = line.options;
  if (line.any_option) out += " options";
  if (o.quiet) out += " quiet";
  if (o.warnings) out += " warnings";
  if (o.strict) out += " strict";
  if (o.map.form == MapForm::kStandard) out += " standard";
  if (o.map.source_root != "source") out += " root=" + o.map.source_root;
  if (o.map.sources_content) out += " content=" + o.map.sources_dir;
  for (const std::string& file : line.files) out += " [" + file + "]";
  return out;
}

TEST(ParseCommandLine, OptionsComeFirstAndFilesAfter) {
  const struct {
    std::vector<std::string> arguments;
    std::string outcome;
  } cases[] = {
      // Without options: the first argument alone, whatever it looks like.
      {{}, "run"},
      {{"app.js", "b.js"}, "run [app.js]"},
      {{"-v"}, "run [-v]"},
      {{"--x", "-q"}, "run [--x]"},
      {{"--", "app.js"}, "run [--]"},
      {{"--source-root", "app.js"}, "run [--source-root]"},
      {{"--HELP"}, "run [--HELP]"},
      {{"-h"}, "help"},
      {{"--version", "app.js"}, "version"},
      // Options, then every file.
      {{"-q", "a.js", "b.js"}, "run options quiet [a.js] [b.js]"},
      {{"-q"}, "run options quiet"},
      {{"--quiet", "-W", "a.js"}, "run options quiet warnings [a.js]"},
      {{"--warnings", "a.js"}, "run options warnings [a.js]"},
      {{"--strict", "a.js"}, "run options warnings strict [a.js]"},
      {{"--standard", "a.js"}, "run options standard [a.js]"},
      {{"--source-root=../src", "a.js"}, "run options root=../src [a.js]"},
      {{"--source-root=", "a.js"}, "run options root= [a.js]"},
      {{"--source-root=a=b", "a.js"}, "run options root=a=b [a.js]"},
      {{"--sources-content", "a.js"}, "run options content= [a.js]"},
      {{"--sources-content=src", "a.js"}, "run options content=src [a.js]"},
      {{"--sources-content=src", "--sources-content", "a.js"}, "run options content= [a.js]"},
      {{"-q", "a.js", "-W"}, "run options quiet [a.js] [-W]"},
      {{"-q", "--", "-W", "--"}, "run options quiet [-W] [--]"},
      {{"-q", "-"}, "run options quiet [-]"},
      {{"-q", "--help"}, "help"},
      {{"-W", "-V", "--x"}, "version"},
      // An option that is none, once options have begun.
      {{"-q", "--x", "a.js"}, "error: unknown option '--x'"},
      {{"-q", "-qW"}, "error: unknown option '-qW'"},
      {{"-q", "--standard=1"}, "error: unknown option '--standard=1'"},
      {{"-q", "--source-root"}, "error: option '--source-root' needs a value: --source-root=TEXT"},
  };
  for (const auto& c : cases) {
    std::string args;
    for (const std::string& a : c.arguments) args += " " + a;
    EXPECT_EQ(Describe(ParseCommandLine(c.arguments)), c.outcome) << "arguments:" << args;
  }
}

}  // namespace
}  // namespace orvelle
