// Checks that a call fails with a given kind and message, and says what
// happened instead when it does not: another kind, another message, another
// exception or none at all.
#ifndef ORVELLE_TESTING_EXPECT_FAILURE_H_
#define ORVELLE_TESTING_EXPECT_FAILURE_H_

#include <gtest/gtest.h>

#include <exception>
#include <source_location>
#include <string>
#include <string_view>

#include "text/failure.h"

namespace orvelle::testing {

/// Calls `fn` and records a test failure, at the caller's line, unless it
/// throws a Failure of `kind` with exactly `message`. Any other outcome is
/// named in the report. Use SCOPED_TRACE to tell the cases of a table apart.
template <typename Fn>
void ExpectFailure(Fn&& fn, ErrorKind kind, std::string_view message,
                   std::source_location where = std::source_location::current()) {
  std::string expected(KindName(kind));
  expected.append(": ").append(message);
  std::string instead;
  try {
    fn();
    instead = "it returned normally";
  } catch (const Failure& failure) {
    if (failure.kind() == kind && failure.message() == message) return;
    instead.append("it failed with ")
        .append(failure.kind_name())
        .append(": ")
        .append(failure.message());
  } catch (const std::exception& other) {
    instead.append("it threw another exception: ").append(other.what());
  } catch (...) {
    instead = "it threw something that is not an exception";
  }
  ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
      << "expected the failure\n  " << expected << "\nbut " << instead;
}

}  // namespace orvelle::testing

#endif  // ORVELLE_TESTING_EXPECT_FAILURE_H_
