// Unicode simple case folding of one code point, from a table generated from
// Unicode's CaseFolding.txt (tools/gen_case_fold.py). Nothing here does I/O.
#ifndef ORVELLE_BYTES_CASE_FOLD_H_
#define ORVELLE_BYTES_CASE_FOLD_H_

namespace orvelle {

/// The simple case folding of `cp` (status C and S of CaseFolding.txt): the
/// one code point that `cp` folds to, or `cp` itself when it does not fold
/// (and for any value above U+10FFFF).
char32_t SimpleCaseFold(char32_t cp);

}  // namespace orvelle

#endif  // ORVELLE_BYTES_CASE_FOLD_H_
