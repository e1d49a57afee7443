/*
 * Tests ParseCommandLine by running a table of argument lists through it and comparing each
 * result, reduced by Describe to one line of text, with the expected outcome. The table covers
 * lines with no recognised option, help and version, combined flags, option values,
 * --sources-content and usage errors. Two more tests check ChooseMapFormat: default MapOptions
 * against the default MapFormat, and where the source texts are read from.
 */
#include "driver/options.h"

#include <gtest/gtest.h>

namespace orvelle {
namespace {

// The outcome of a command line in one line of text, to compare in a table:
// the action and error, then each option that differs from its default, then
// the files and the count of ignored arguments.
std::string Describe(const CommandLine& line) {
  std::string out;
  // Help, version and usage errors return at once, so their outcome never shows options or files;
  // only a run goes on to list them.
  switch (line.action) {
    case CommandLine::Action::kRun:
      out = "run";
      break;
    case CommandLine::Action::kHelp:
      return "help";
    case CommandLine::Action::kVersion:
      return "version";
    case CommandLine::Action::kUsageError:
      return "error: " + line.error;
  }
  const Options& o = line.options;
  // "options" tells a GNU-style reading apart from the plain one. For example {"-q"} gives "run
  // options quiet", but {"-v"} gives "run [-v]", where "-v" was taken as the file.
  if (line.any_option) out += " options";
  if (o.quiet) out += " quiet";
  if (o.warnings) out += " warnings";
  if (o.strict) out += " strict";
  if (o.map.form == MapForm::kStandard) out += " standard";
  // The comparison is with the MapOptions default, so "--source-root=source" gives the same
  // outcome as no --source-root at all.
  if (o.map.source_root != "source") out += " root=" + o.map.source_root;
  // The directory is shown only with the flag and may be empty, which yields "content=" for a bare
  // --sources-content.
  if (o.map.sources_content) out += " content=" + o.map.sources_dir;
  // encoding is a std::optional, and comparing an unset optional with a value is false, so an
  // unset encoding adds nothing here.
  if (o.map.encoding == InputEncoding::kAnsi) out += " encoding=ansi";
  if (o.map.encoding == InputEncoding::kUtf8) out += " encoding=utf-8";
  if (o.map.encoding == InputEncoding::kAuto) out += " encoding=auto";
  if (!o.map.sources_base.empty()) out += " sources-dir=" + o.map.sources_base;
  if (o.map.inline_map) out += " inline";
  if (o.map.js_map) out += " js-map";
  if (o.map.lf) out += " lf";
  // Brackets make a file named "-", "--" or "" visible in the outcome. Options this function does
  // not test for, such as jobs, out_dir, debug_id, ignore_list and no_reference, leave no trace.
  for (const std::string& file : line.files) out += " [" + file + "]";
  if (line.ignored > 0) out += " ignored=" + std::to_string(line.ignored);
  return out;
}

// The cases also pin down smaller rules. --strict also sets warnings. A repeated --source-root
// keeps the last value. A bare --sources-content takes no next argument, so "src" becomes a file.
// An unknown letter in a group is named within the group, as in '-qv', but an argument with
// non-ASCII bytes after "-q" is reported whole.
TEST(ParseCommandLine, ReadsTheLineAsGnuToolsDoOnceAnOptionIsRecognised) {
  const struct {
    std::vector<std::string> arguments;
    std::string outcome;
  } cases[] = {
      // Without a recognised option: the first argument alone, whatever it
      // looks like; the rest is counted as ignored.
      {{}, "run"},
      {{"app.js", "b.js"}, "run [app.js] ignored=1"},
      {{"-v"}, "run [-v]"},
      {{"--stanard", "a.js"}, "run [--stanard] ignored=1"},
      {{"--stan", "a.js"}, "run [--stan] ignored=1"},  // no abbreviations
      {{"--HELP"}, "run [--HELP]"},
      {{"--help.js"}, "run [--help.js]"},
      {{"-qv", "a.js"}, "run [-qv] ignored=1"},  // not every letter a flag
      {{"-q.js"}, "run [-q.js]"},
      {{"-"}, "run [-]"},
      {{"--", "app.js"}, "run [--] ignored=1"},
      {{"--", "-q", "a.js", "b.js"}, "run [--] ignored=3"},  // "--" before any option
      {{"a.js", "--", "-q"}, "run [a.js] ignored=2"},
      // Help and version end the reading where they stand.
      {{"-h"}, "help"},
      {{"--version", "app.js"}, "version"},
      {{"app.js", "--help"}, "help"},
      {{"-qh"}, "help"},
      {{"-q", "--help", "--x"}, "help"},
      {{"-W", "-V", "--x"}, "version"},
      {{"--x", "-V"}, "error: unknown option '--x'"},
      // Flags combine; options stand anywhere among the files up to "--".
      {{"-q", "a.js", "b.js"}, "run options quiet [a.js] [b.js]"},
      {{"-q"}, "run options quiet"},
      {{"-qW", "a.js"}, "run options quiet warnings [a.js]"},
      {{"-Wq", "-q", "a.js"}, "run options quiet warnings [a.js]"},
      {{"-q", "a.js", "-W", "b.js"}, "run options quiet warnings [a.js] [b.js]"},
      {{"a.js", "--standard"}, "run options standard [a.js]"},
      {{"--quiet", "--warnings", "a.js"}, "run options quiet warnings [a.js]"},
      {{"--strict", "a.js"}, "run options warnings strict [a.js]"},
      {{"-q", "--", "-W", "--"}, "run options quiet [-W] [--]"},
      {{"-q", "a.js", "--", "-W"}, "run options quiet [a.js] [-W]"},
      {{"-q", "-"}, "run options quiet [-]"},
      // A value after "=" or as the next argument, whatever it looks like.
      {{"--source-root=../src", "a.js"}, "run options root=../src [a.js]"},
      {{"--source-root", "../src", "a.js"}, "run options root=../src [a.js]"},
      {{"--source-root", "-q", "a.js"}, "run options root=-q [a.js]"},
      {{"--source-root", "--", "a.js"}, "run options root=-- [a.js]"},
      {{"--source-root=", "a.js"}, "run options root= [a.js]"},
      {{"--source-root=a=b", "a.js"}, "run options root=a=b [a.js]"},
      {{"--source-root=x", "--source-root=y"}, "run options root=y"},
      {{"--sources-dir", "src", "a.js"}, "run options sources-dir=src [a.js]"},
      {{"--sources-dir=../src", "a.js"}, "run options sources-dir=../src [a.js]"},
      {{"--encoding", "utf-8", "a.js"}, "run options encoding=utf-8 [a.js]"},
      {{"--encoding=ansi", "a.js"}, "run options encoding=ansi [a.js]"},
      {{"--encoding=auto", "a.js"}, "run options encoding=auto [a.js]"},
      {{"--inline", "--js-map", "--lf", "a.mjs"}, "run options inline js-map lf [a.mjs]"},
      // --sources-content takes its directory only after "=".
      {{"--sources-content", "a.js"}, "run options content= [a.js]"},
      {{"--sources-content", "src", "a.js"}, "run options content= [src] [a.js]"},
      {{"--sources-content=src", "a.js"}, "run options content=src [a.js]"},
      {{"--sources-content=src", "--sources-content", "a.js"}, "run options content= [a.js]"},
      // Usage errors.
      {{"-q", "--x", "a.js"}, "error: unknown option '--x'"},
      {{"a.js", "-q", "--x=1"}, "error: unknown option '--x=1'"},
      {{"-q", "--stanard", "a.js"}, "error: unknown option '--stanard'"},
      {{"-q", "--stand", "a.js"}, "error: unknown option '--stand'"},
      {{"-q", "-v", "a.js"}, "error: unknown option '-v'"},
      {{"-v", "-q", "a.js"}, "error: unknown option '-v'"},
      {{"-q", "-qv"}, "error: unknown option '-v' in '-qv'"},
      {{"-q", "-q\xC3\xA9"}, "error: unknown option '-q\xC3\xA9'"},
      {{"--standard=1", "a.js"}, "error: option '--standard' takes no value"},
      {{"-q", "--quiet="}, "error: option '--quiet' takes no value"},
      {{"--lf=yes"}, "error: option '--lf' takes no value"},
      {{"-q", "--source-root"}, "error: option '--source-root' needs a value: --source-root=TEXT"},
      {{"a.js", "--sources-dir"}, "error: option '--sources-dir' needs a value: --sources-dir=DIR"},
      {{"--encoding"}, "error: option '--encoding' needs a value: --encoding=ansi|utf-8|auto"},
      {{"--encoding=utf8", "a.js"},
       "error: option '--encoding' takes ansi, utf-8 or auto, not 'utf8'"},
      {{"--encoding", "UTF-8", "a.js"},
       "error: option '--encoding' takes ansi, utf-8 or auto, not 'UTF-8'"},
      {{"--sources-dir=", "a.js"}, "error: option '--sources-dir' needs a directory"},
      {{"--sources-dir=src", "--source-root=x", "a.js"},
       "error: options '--sources-dir' and '--source-root' exclude each other"},
      {{"--source-root", "", "--sources-dir", "src"},
       "error: options '--sources-dir' and '--source-root' exclude each other"},
  };
  for (const auto& c : cases) {
    std::string args;
    // Each argument gets a leading space in the failure message, so an empty argument still shows
    // as a gap.
    for (const std::string& a : c.arguments) args += " " + a;
    // EXPECT_EQ rather than ASSERT_EQ lets every case run and report, not just the first that
    // fails.
    EXPECT_EQ(Describe(ParseCommandLine(c.arguments)), c.outcome) << "arguments:" << args;
  }
}

// This needs MapFormat to be equality-comparable. It holds only if every field of
// ChooseMapFormat's result for default options matches MapFormat's own defaults.
TEST(ChooseMapFormat, NoOptionsAreTheDefaultSettings) {
  // writemapfile without settings stands for the run without options.
  EXPECT_EQ(ChooseMapFormat(MapOptions()), MapFormat());
}

// Texts are read from the --sources-content directory when it is given and non-empty, else from
// the --sources-dir base, else from the current directory (empty). For example {"", "src"} reads
// from "src", and {"txt", "src"} reads from "txt".
TEST(ChooseMapFormat, ReadsTheSourcesWhereTheirNamesAreRelativeTo) {
  const struct {
    std::string_view sources_content;  // the directory of --sources-content
    std::string_view sources_base;     // --sources-dir
    std::string_view sources_dir;      // where the texts are read
  } cases[] = {
      {"", "", ""},
      {"txt", "", "txt"},
      {"", "src", "src"},
      {"txt", "src", "txt"},
  };
  for (const auto& c : cases) {
    MapOptions options;
    // Every case sets sources_content, so the table shows nothing about the case where source
    // texts are not written.
    options.sources_content = true;
    options.sources_dir = c.sources_content;
    options.sources_base = c.sources_base;
    const MapFormat format = ChooseMapFormat(options);
    EXPECT_EQ(format.sources_dir, c.sources_dir) << c.sources_content << " " << c.sources_base;
    EXPECT_EQ(format.sources_base, c.sources_base);
    EXPECT_TRUE(format.sources_content);
  }
}

}  // namespace
}  // namespace orvelle
