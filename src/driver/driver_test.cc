/*
 * Checks the failure report's text, its final period, CR LF line ends, control-character escaping
 * and 1,024-character limit, then the I/O error texts that IoErrorMessage gives for codes.
 */
#include "driver/driver.h"

#include <gtest/gtest.h>

#include "driver/console.h"

namespace orvelle {
namespace {

TEST(FailureReport, AddsAFinalPeriodOnlyWhenMissing) {
  EXPECT_EQ(FailureReport("EFOpenError", "orvelle", "Cannot open file \"/a.js\". Denied"),
            "Exception EFOpenError in module orvelle at 00000000.\r\n"
            "Cannot open file \"/a.js\". Denied.\r\n");
  EXPECT_EQ(FailureReport("EWriteError", "orvelle", "Stream write error."),
            "Exception EWriteError in module orvelle at 00000000.\r\nStream write error.\r\n");
  // An empty message gets no period, only an empty CR LF line.
  EXPECT_EQ(FailureReport("EInOutError", "orvelle", ""),
            "Exception EInOutError in module orvelle at 00000000.\r\n\r\n");
}

TEST(FailureReport, EscapesTheControlCharactersOfNamesOnly) {
  // ESC and BEL become \x1B and \x07, and the two-byte UTF-8 sequence C2 9B becomes the one escape
  // \x9B.
  EXPECT_EQ(FailureReport("EFCreateError", "orv\x1B[2Kelle",
                          "Cannot create file \"/\x1B]0;x\x07\xC2\x9B.map\". Is a directory"),
            "Exception EFCreateError in module orv\\x1B[2Kelle at 00000000.\r\n"
            "Cannot create file \"/\\x1B]0;x\\x07\\x9B.map\". Is a directory.\r\n");
}

TEST(FailureReport, HoldsAtMost1024Characters) {
  const std::string report = FailureReport("EFOpenError", "orvelle", std::string(2000, 'x'));
  EXPECT_EQ(report.size(), 1024u);
  // The header is 52 characters plus CR LF, so the cut falls only in the message.
  EXPECT_EQ(report.substr(0, 54), "Exception EFOpenError in module orvelle at 00000000.\r\n");
}

TEST(IoErrorMessage, FixedTextsAndNumbers) {
  EXPECT_EQ(IoErrorMessage(101), "Disk full");
  EXPECT_EQ(IoErrorMessage(5), "File access denied");
  // Codes without a fixed text fall back to "I/O error" and the number.
  EXPECT_EQ(IoErrorMessage(105), "I/O error 105");
  EXPECT_EQ(IoErrorMessage(32), "I/O error 32");
}

}  // namespace
}  // namespace orvelle
