// The rule for reading a text that starts with no byte-order mark.
#ifndef ORVELLE_TEXT_INPUT_ENCODING_H_
#define ORVELLE_TEXT_INPUT_ENCODING_H_

namespace orvelle {

/// What a JavaScript file or source text without a byte-order mark is read
/// as; a mark always decides.
enum class InputEncoding {
  kAnsi,  ///< the ANSI code page
  kUtf8,  ///< UTF-8; bytes that are not UTF-8 fail the file
  kAuto,  ///< UTF-8 when the bytes are valid UTF-8 and not all ASCII, else the
          ///< ANSI code page
};

}  // namespace orvelle

#endif  // ORVELLE_TEXT_INPUT_ENCODING_H_
