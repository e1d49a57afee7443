// The compiler attributes of the hot paths, in one place. GCC and clang
// spell them [[gnu::...]]; another compiler gets the plain declaration,
// which means the same, only without the hint.
#ifndef ORVELLE_BYTES_ATTRIBUTES_H_
#define ORVELLE_BYTES_ATTRIBUTES_H_

#if defined(__GNUC__)
/// Inlined into every caller, even where the compiler would not: for a fast
/// path whose caller must keep its state in registers across it.
#define ORVELLE_ALWAYS_INLINE [[gnu::always_inline]] inline
/// Never inlined: for code that costs its caller's loop more in spilled
/// registers than the call saves.
#define ORVELLE_NOINLINE [[gnu::noinline]]
/// Seldom run: laid out away from the code that runs often.
#define ORVELLE_COLD [[gnu::cold]]
#else
#define ORVELLE_ALWAYS_INLINE inline
#define ORVELLE_NOINLINE
#define ORVELLE_COLD
#endif

#endif  // ORVELLE_BYTES_ATTRIBUTES_H_
