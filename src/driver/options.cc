#include "driver/options.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"

namespace orvelle {
namespace {

enum class Id {
  kHelp,
  kVersion,
  kQuiet,
  kWarnings,
  kStrict,
  kStandard,
  kSourceRoot,
  kSourcesContent,
  kEncoding,
  kSourcesDir,
  kInline,
  kJsMap,
  kLf,
  kDebugId,
  kIgnoreList,
  kNoReference,
  kOutDir,
  kJobs,
};

enum class Takes {
  kNothing,      ///< a value is a usage error
  kValue,        ///< after "=" or as the next argument
  kEqualsValue,  ///< optional, and only after "="
};

struct OptionEntry {
  char letter;            // '\0': no one-letter form
  std::string_view name;  // the long name without "--"
  Takes takes;
  std::string_view value;  // what the value is, for messages
  Id id;
};

constexpr OptionEntry kOptionTable[] = {
    {'h', "help", Takes::kNothing, "", Id::kHelp},
    {'V', "version", Takes::kNothing, "", Id::kVersion},
    {'q', "quiet", Takes::kNothing, "", Id::kQuiet},
    {'W', "warnings", Takes::kNothing, "", Id::kWarnings},
    {'\0', "strict", Takes::kNothing, "", Id::kStrict},
    {'\0', "standard", Takes::kNothing, "", Id::kStandard},
    {'\0', "source-root", Takes::kValue, "TEXT", Id::kSourceRoot},
    {'\0', "sources-content", Takes::kEqualsValue, "DIR", Id::kSourcesContent},
    {'\0', "encoding", Takes::kValue, "ansi|utf-8|auto", Id::kEncoding},
    {'\0', "sources-dir", Takes::kValue, "DIR", Id::kSourcesDir},
    {'\0', "inline", Takes::kNothing, "", Id::kInline},
    {'\0', "js-map", Takes::kNothing, "", Id::kJsMap},
    {'\0', "lf", Takes::kNothing, "", Id::kLf},
    {'\0', "debug-id", Takes::kNothing, "", Id::kDebugId},
    {'\0', "ignore-list", Takes::kValue, "PATTERN", Id::kIgnoreList},
    {'\0', "no-reference", Takes::kNothing, "", Id::kNoReference},
    {'\0', "out-dir", Takes::kValue, "DIR", Id::kOutDir},
    {'j', "jobs", Takes::kValue, "N", Id::kJobs},
};

const OptionEntry* FindName(std::string_view name) {
  for (const OptionEntry& entry : kOptionTable) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

const OptionEntry* FindLetter(char letter) {
  for (const OptionEntry& entry : kOptionTable) {
    if (entry.letter != '\0' && entry.letter == letter) return &entry;
  }
  return nullptr;
}

// The name of a long option argument: after "--", up to its "=".
std::string_view LongName(std::string_view argument) {
  const std::string_view rest = argument.substr(2);
  return rest.substr(0, rest.find('='));
}

// True when `argument` is one of the options: a known long name, with or
// without "=VALUE", or "-" and known letters only.
bool Recognised(std::string_view argument) {
  if (argument.size() < 2 || argument[0] != '-') return false;
  if (argument[1] == '-') return argument.size() > 2 && FindName(LongName(argument)) != nullptr;
  // Letters up to one that takes a value, whose value is the rest.
  for (std::size_t i = 1; i < argument.size(); ++i) {
    const OptionEntry* entry = FindLetter(argument[i]);
    if (entry == nullptr) return false;
    if (entry->takes == Takes::kValue) return true;
  }
  return true;
}

// Reads the options of a line in option mode into `line_`.
class Reader {
 public:
  explicit Reader(CommandLine& line) : line_(line) {}

  // Reads one argument that starts with "-" (not "-" or "--" alone), with
  // `next` the argument after it, if any. Returns the number of arguments
  // taken (1 or 2), or 0 when the reading ends here (help, version, error).
  int Read(std::string_view argument, const std::string* next) {
    if (argument[1] != '-') return ReadLetters(argument, next);
    const std::string_view name = LongName(argument);
    const OptionEntry* entry = FindName(name);
    if (entry == nullptr) {
      Fail("unknown option '" + std::string(argument) + "'");
      return 0;
    }
    const std::string spelt = "--" + std::string(name);
    if (argument.size() > spelt.size()) {  // "=VALUE"
      if (entry->takes == Takes::kNothing) {
        Fail("option '" + spelt + "' takes no value");
        return 0;
      }
      return Apply(*entry, argument.substr(spelt.size() + 1), true) ? 1 : 0;
    }
    if (entry->takes != Takes::kValue) return Apply(*entry, {}, false) ? 1 : 0;
    if (next == nullptr) {
      Fail("option '" + spelt + "' needs a value: " + spelt + "=" + std::string(entry->value));
      return 0;
    }
    return Apply(*entry, *next, true) ? 2 : 0;
  }

  // The checks that need the whole line; false after a usage error.
  bool Finish() {
    if (line_.options.map.source_root_given && !line_.options.map.sources_base.empty()) {
      Fail("options '--sources-dir' and '--source-root' exclude each other");
      return false;
    }
    if (line_.options.map.inline_map && line_.options.map.no_reference) {
      Fail("options '--inline' and '--no-reference' exclude each other");
      return false;
    }
    return true;
  }

 private:
  // Reads a group of letters; returns the arguments taken (1, or 2 when
  // its last letter takes the next argument for its value), 0 when the
  // reading ends.
  int ReadLetters(std::string_view argument, const std::string* next) {
    for (std::size_t i = 1; i < argument.size(); ++i) {
      const char letter = argument[i];
      const OptionEntry* entry = FindLetter(letter);
      if (entry != nullptr && entry->takes == Takes::kValue) {
        if (i + 1 < argument.size()) return Apply(*entry, argument.substr(i + 1), true) ? 1 : 0;
        if (next == nullptr) {
          Fail("option '-" + std::string(1, letter) + "' needs a value: -" +
               std::string(1, letter) + " " + std::string(entry->value));
          return 0;
        }
        return Apply(*entry, *next, true) ? 2 : 0;
      }
      if (entry == nullptr) {
        // A letter beyond ASCII may be part of a character: name the whole.
        const bool named = argument.size() > 2 && static_cast<unsigned char>(letter) < 0x80;
        Fail(named ? "unknown option '-" + std::string(1, letter) + "' in '" +
                         std::string(argument) + "'"
                   : "unknown option '" + std::string(argument) + "'");
        return 0;
      }
      if (!Apply(*entry, std::string_view(""), false)) return 0;
    }
    return 1;
  }

  // Applies one option; false when the reading ends with it.
  bool Apply(const OptionEntry& entry, std::string_view value, bool has_value) {
    Options& options = line_.options;
    switch (entry.id) {
      case Id::kHelp:
        line_.action = CommandLine::Action::kHelp;
        return false;
      case Id::kVersion:
        line_.action = CommandLine::Action::kVersion;
        return false;
      case Id::kQuiet:
        options.quiet = true;
        break;
      case Id::kWarnings:
        options.warnings = true;
        break;
      case Id::kStrict:
        options.warnings = options.strict = true;
        break;
      case Id::kStandard:
        options.map.form = MapForm::kStandard;
        break;
      case Id::kSourceRoot:
        options.map.source_root.assign(value);
        options.map.source_root_given = true;
        break;
      case Id::kSourcesContent:
        options.map.sources_content = true;
        options.map.sources_dir.assign(has_value ? value : std::string_view());
        break;
      case Id::kEncoding:
        if (value == "ansi") {
          options.map.encoding = InputEncoding::kAnsi;
        } else if (value == "utf-8") {
          options.map.encoding = InputEncoding::kUtf8;
        } else if (value == "auto") {
          options.map.encoding = InputEncoding::kAuto;
        } else {
          Fail("option '--encoding' takes ansi, utf-8 or auto, not '" + std::string(value) + "'");
          return false;
        }
        break;
      case Id::kSourcesDir:
        if (value.empty()) {
          Fail("option '--sources-dir' needs a directory");
          return false;
        }
        options.map.sources_base.assign(value);
        break;
      case Id::kInline:
        options.map.inline_map = true;
        break;
      case Id::kJsMap:
        options.map.js_map = true;
        break;
      case Id::kLf:
        options.map.lf = true;
        break;
      case Id::kDebugId:
        options.map.debug_id = true;
        break;
      case Id::kIgnoreList:
        options.map.ignore_list.emplace_back(value);
        break;
      case Id::kNoReference:
        options.map.no_reference = true;
        break;
      case Id::kJobs: {
        unsigned jobs = 0;
        const bool digits =
            !value.empty() && value.size() <= 4 &&
            std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (digits) {
          for (const char c : value) jobs = jobs * 10 + static_cast<unsigned>(c - '0');
        }
        if (!digits || jobs == 0 || jobs > kMaxJobs) {
          Fail("option '--jobs' takes a number from 1 to " + std::to_string(kMaxJobs) + ", not '" +
               std::string(value) + "'");
          return false;
        }
        options.jobs = jobs;
        break;
      }
      case Id::kOutDir:
        if (value.empty()) {
          Fail("option '--out-dir' needs a directory");
          return false;
        }
        options.out_dir.assign(value);
        break;
    }
    return true;
  }

  // Ends the reading with a usage error.
  void Fail(std::string message) {
    line_.action = CommandLine::Action::kUsageError;
    line_.error = std::move(message);
  }

  CommandLine& line_;
};

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  // Option mode needs a recognised option before the first "--".
  for (const std::string& argument : arguments) {
    if (argument == "--") break;
    if (Recognised(argument)) {
      line.any_option = true;
      break;
    }
  }
  if (!line.any_option) {
    if (!arguments.empty()) {
      line.files.push_back(arguments.front());
      line.ignored = arguments.size() - 1;
    }
    return line;
  }
  line.options.map.options_given = true;
  Reader reader(line);
  for (std::size_t i = 0; i < arguments.size();) {
    const std::string& argument = arguments[i];
    if (argument == "--") {
      line.files.insert(line.files.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        arguments.end());
      break;
    }
    if (argument.size() < 2 || argument[0] != '-') {
      line.files.push_back(argument);
      ++i;
      continue;
    }
    const int taken = reader.Read(argument, i + 1 < arguments.size() ? &arguments[i + 1] : nullptr);
    if (taken == 0) return line;
    i += static_cast<std::size_t>(taken);
  }
  reader.Finish();
  return line;
}

MapFormat ChooseMapFormat(const MapOptions& options) {
  MapFormat format;
  const bool standard = options.inline_map || options.form == MapForm::kStandard;
  if (standard) {
    format.one_field_before_mapped = false;
    format.escape_surrogates = true;
    format.forward_slashes = true;
    format.root_ends_with_slash = true;
    format.file_names_script = true;
    format.encoding = TextEncoding::kUtf8;
  }
  format.unmarked =
      options.encoding.value_or(standard ? InputEncoding::kAuto : InputEncoding::kAnsi);
  format.inline_map = options.inline_map;
  format.js_map_name = options.js_map;
  format.line_end = options.lf ? LineEnd::kLf : LineEnd::kCrLf;
  format.source_root = options.source_root;
  format.sources_base = options.sources_base;
  format.sources_content = options.sources_content;
  // The sources' texts are read where their names are relative to, unless
  // --sources-content names another directory.
  format.sources_dir = options.sources_dir.empty() ? options.sources_base : options.sources_dir;
  format.script_markers = options.options_given;
  format.reference_comments = options.options_given || options.inline_map;
  format.exact_names = options.options_given && platform::NamesKeepCase();
  format.debug_id = options.debug_id;
  format.ignore_list = options.ignore_list;
  format.no_reference = options.no_reference;
  return format;
}

}  // namespace orvelle
