#include "driver/options.h"

#include <string_view>

namespace orvelle {
namespace {

// Where an option that takes a value has it: "--name=value".
bool TakeValue(std::string_view argument, std::string_view name, std::string& value) {
  if (argument.size() <= name.size() || argument.substr(0, name.size()) != name ||
      argument[name.size()] != '=') {
    return false;
  }
  value.assign(argument.substr(name.size() + 1));
  return true;
}

enum class Outcome { kOption, kNotAnOption, kHelp, kVersion, kNeedsValue, kBadValue };

// Applies `argument` to `options` when it is one of the options.
Outcome ReadOption(std::string_view argument, Options& options) {
  if (argument == "-h" || argument == "--help") return Outcome::kHelp;
  if (argument == "-V" || argument == "--version") return Outcome::kVersion;
  if (argument == "-q" || argument == "--quiet") {
    options.quiet = true;
  } else if (argument == "-W" || argument == "--warnings") {
    options.warnings = true;
  } else if (argument == "--strict") {
    options.warnings = options.strict = true;
  } else if (argument == "--standard") {
    options.map.form = MapForm::kStandard;
  } else if (argument == "--sources-content") {
    options.map.sources_content = true;
    options.map.sources_dir.clear();
  } else if (TakeValue(argument, "--sources-content", options.map.sources_dir)) {
    options.map.sources_content = true;
  } else if (TakeValue(argument, "--source-root", options.map.source_root)) {
  } else if (argument == "--source-root") {
    return Outcome::kNeedsValue;
  // -- The input encoding, the sources' directory and inline maps. --
  } else if (std::string value; TakeValue(argument, "--encoding", value)) {
    if (value == "ansi") {
      options.map.encoding = InputEncoding::kAnsi;
    } else if (value == "utf-8") {
      options.map.encoding = InputEncoding::kUtf8;
    } else if (value == "auto") {
      options.map.encoding = InputEncoding::kAuto;
    } else {
      return Outcome::kBadValue;
    }
  } else if (TakeValue(argument, "--sources-dir", options.map.sources_base)) {
    if (options.map.sources_base.empty()) return Outcome::kBadValue;
  } else if (argument == "--inline") {
    options.map.inline_map = true;
  // -- end --
  } else {
    return Outcome::kNotAnOption;
  }
  return Outcome::kOption;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  bool root_given = false;
  std::size_t i = 0;
  for (; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (line.any_option && argument == "--") {
      ++i;
      break;
    }
    const Outcome outcome = ReadOption(argument, line.options);
    if (outcome == Outcome::kHelp) {
      line.action = CommandLine::Action::kHelp;
      return line;
    }
    if (outcome == Outcome::kVersion) {
      line.action = CommandLine::Action::kVersion;
      return line;
    }
    if (outcome == Outcome::kNeedsValue && line.any_option) {
      line.action = CommandLine::Action::kUsageError;
      line.error = "option '" + argument + "' needs a value: " + argument + "=TEXT";
      return line;
    }
    if (outcome == Outcome::kBadValue) {
      line.action = CommandLine::Action::kUsageError;
      line.error = "bad value in '" + argument + "'";
      return line;
    }
    if (outcome == Outcome::kOption && argument.starts_with("--source-root=")) {
      root_given = true;
    }
    if (outcome == Outcome::kOption) {
      line.any_option = true;
      continue;
    }
    // The first argument that is no option: today's file name, or the
    // first of the files; an unknown option once options have begun.
    if (line.any_option && argument.size() > 1 && argument[0] == '-') {
      line.action = CommandLine::Action::kUsageError;
      line.error = "unknown option '" + argument + "'";
      return line;
    }
    break;
  }
  if (!line.any_option) {
    if (i < arguments.size()) line.files.push_back(arguments[i]);
    return line;
  }
  if (root_given && !line.options.map.sources_base.empty()) {
    line.action = CommandLine::Action::kUsageError;
    line.error = "--sources-dir and --source-root exclude each other";
    return line;
  }
  line.files.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
  return line;
}

}  // namespace orvelle
