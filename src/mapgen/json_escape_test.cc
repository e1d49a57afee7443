/*
 * Checks the JSON string escapes: JsonEscape for exactly the characters JSON requires, and
 * AppendJsonText over a table that covers ASCII-only output, characters beyond U+FFFF and unpaired
 * surrogates.
 */
#include "mapgen/json_escape.h"

#include <gtest/gtest.h>

namespace orvelle {
namespace {

TEST(JsonEscape, EscapesWhatJsonRequiresAndNothingElse) {
  EXPECT_EQ(JsonEscape("src\\main \"x\".src"), "src\\\\main \\\"x\\\".src");
  // The explicit length 8 keeps the trailing NUL, which a string_view built from a bare literal
  // would stop before.
  EXPECT_EQ(JsonEscape(std::string_view("\b\f\n\r\t\x01\x1f\0", 8)),
            "\\b\\f\\n\\r\\t\\u0001\\u001f\\u0000");
  // DEL and bytes from 0x80 up count as plain, so they pass unescaped.
  EXPECT_EQ(JsonEscape("/caf\xC3\xA9\x7F"), "/caf\xC3\xA9\x7F");
}

TEST(AppendJsonText, EscapesWhatJsonAndTheMapNeed) {
  const struct {
    std::string_view text;
    bool ascii_only;
    std::string_view json;
  } cases[] = {
      {"plain text", false, "plain text"},
      {"q\"b\\s/", false, "q\\\"b\\\\s/"},
      {"\b\f\n\r\t\x01\x1f", false, "\\b\\f\\n\\r\\t\\u0001\\u001f"},
      {"\xC3\xA4 \xCE\xA9", false, "\xC3\xA4 \xCE\xA9"},
      {"\xC3\xA4 \xCE\xA9", true, "\\u00e4 \\u03a9"},
      {"\xF0\x9F\x98\x80", false, "\xF0\x9F\x98\x80"},
      {"\xF0\x9F\x98\x80", true, "\\ud83d\\ude00"},
      // An unpaired surrogate (internal form) is escaped in either case.
      {"a\xED\xA0\x80z", false, "a\\ud800z"},
      {"\xED\xBF\xBF", true, "\\udfff"},
      // Other characters from ED: U+D000 to U+D7FF stay as they are.
      {"\xED\x9F\xBF", false, "\xED\x9F\xBF"},
      {"", true, ""},
  };
  for (const auto& c : cases) {
    // The leading "<" shows that the call appends to `out` rather than replacing it; substr(1)
    // drops it again.
    std::string out = "<";
    AppendJsonText(c.text, c.ascii_only, out);
    EXPECT_EQ(out.substr(1), c.json) << "text: " << c.text << " ascii_only: " << c.ascii_only;
  }
}

}  // namespace
}  // namespace orvelle
