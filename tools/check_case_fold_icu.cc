// Compares the generated case folding table (bytes/case_fold.h) with ICU's
// u_foldCase on every code point, U+0000 to U+10FFFF, and prints each code
// point on which they differ. Exit status 1 when there is one. Built and run
// as the test case_fold_icu where ICU's development files are installed; the
// tool itself no longer needs ICU.
#include <unicode/uchar.h>

#include <cstdio>

#include "bytes/case_fold.h"

int main() {
  int differences = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    const auto icu =
        static_cast<char32_t>(u_foldCase(static_cast<UChar32>(cp), U_FOLD_CASE_DEFAULT));
    const char32_t table = orvelle::SimpleCaseFold(cp);
    if (icu != table) {
      std::printf("U+%04X: ICU folds to U+%04X, the table to U+%04X\n", static_cast<unsigned>(cp),
                  static_cast<unsigned>(icu), static_cast<unsigned>(table));
      ++differences;
    }
  }
  std::printf("%d of 1114112 code points differ (ICU %s, Unicode %s)\n", differences, U_ICU_VERSION,
              U_UNICODE_VERSION);
  return differences == 0 ? 0 : 1;
}
