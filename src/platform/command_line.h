// Splitting a command line given as one text into its arguments.
//
// Windows hands a process its command line as a single UTF-16 text; the tool
// cuts it into pieces itself by the rule below instead of relying on the C
// runtime's argv, whose rule (backslash escapes, "" inside quotes) differs.
// Pure code: no system header, so the rule is tested on every platform.
#ifndef ORVELLE_PLATFORM_COMMAND_LINE_H_
#define ORVELLE_PLATFORM_COMMAND_LINE_H_

#include <string>
#include <string_view>
#include <vector>

namespace orvelle::platform {

/// The arguments of `command_line`: its pieces after the first one (the
/// program's own name), up to but not including the first piece that comes
/// out empty. Between pieces, code units 1 to 32 are skipped, and so are
/// pairs of double quotes where a piece would begin. A piece ends at a code
/// unit 1 to 32 outside a quoted stretch or at the end of the text; a double
/// quote opens or closes a quoted stretch and is dropped. There is no escape
/// character. A code unit 0 ends the text.
std::vector<std::u16string> SplitCommandLine(std::u16string_view command_line);

}  // namespace orvelle::platform

#endif  // ORVELLE_PLATFORM_COMMAND_LINE_H_
