// A table of ReadFileBeneath cases checked in one loop, shared by the tests
// of what every system does and of what POSIX alone does.
#ifndef ORVELLE_TESTING_BENEATH_CASES_H_
#define ORVELLE_TESTING_BENEATH_CASES_H_

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "bytes/byte_buffer.h"
#include "platform/platform.h"

namespace orvelle::testing {

/// A file to read beneath a directory, and what reading it must give.
struct BeneathCase {
  std::string dir;
  std::string name;
  platform::BeneathStatus status;
  std::string bytes;  ///< what was read; empty unless kOk
};

/// Reads each case's file with a limit of 8 bytes into a buffer that held
/// other bytes, and checks the outcome and what the buffer holds.
inline void ExpectReadsBeneath(std::initializer_list<BeneathCase> cases) {
  for (const BeneathCase& c : cases) {
    ByteBuffer out;
    out.Append("left over");
    const platform::BeneathResult result = platform::ReadFileBeneath(c.dir, c.name, 8, out);
    EXPECT_EQ(result.status, c.status) << c.dir << " " << c.name << " " << result.error;
    EXPECT_EQ(out.view(), c.bytes) << c.dir << " " << c.name;
  }
}

}  // namespace orvelle::testing

#endif  // ORVELLE_TESTING_BENEATH_CASES_H_
