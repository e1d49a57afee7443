// The command-line entry: takes the argument, checks it, hands the file to
// writemapfile, and fixes the failure report and the exit code.
#ifndef ORVELLE_DRIVER_DRIVER_H_
#define ORVELLE_DRIVER_DRIVER_H_

#include <string>
#include <string_view>

namespace orvelle {

/// Exit codes of the process.
enum ExitCode : int {
  kExitDone = 0,     ///< the run completed
  kExitFailure = 1,  ///< a failure was reported on standard error
  kExitUsage = 2,    ///< missing argument, wrong extension or no such file
};

/// The failure report: "Exception <kind> in module <module> at 00000000."
/// and the message with a final "." when it lacks one, each line ended by
/// CR LF, at most 1,024 characters.
std::string FailureReport(std::string_view kind_name, std::string_view module,
                          std::string_view message);

/// Runs the tool for main's arguments and returns the exit code.
int RunMain(int argc, char** argv);

}  // namespace orvelle

#endif  // ORVELLE_DRIVER_DRIVER_H_
