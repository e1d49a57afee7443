// The one switch between vector and plain code for the byte-scanning kernels.
//
// Every kernel has a plain scalar form that every build compiles; a vector
// form is compiled beside it where the target has one: ORVELLE_SSE2 is 1 on
// x86 with SSE2, ORVELLE_WASM_SIMD is 1 on WebAssembly built with simd128
// (-msimd128). A build with ORVELLE_NO_VECTOR defined (CMake:
// -DORVELLE_VECTOR=OFF) uses the plain forms alone, which is how the tests
// check them; another instruction set (NEON) would be one more branch here
// and one more Ops in bytes/vector_ops.h.
#ifndef ORVELLE_BYTES_SIMD_H_
#define ORVELLE_BYTES_SIMD_H_

#if defined(__SSE2__) && !defined(ORVELLE_NO_VECTOR)
#include <emmintrin.h>
#define ORVELLE_SSE2 1
#else
#define ORVELLE_SSE2 0
#endif

#if defined(__wasm_simd128__) && !defined(ORVELLE_NO_VECTOR)
#include <wasm_simd128.h>
#define ORVELLE_WASM_SIMD 1
#else
#define ORVELLE_WASM_SIMD 0
#endif

#endif  // ORVELLE_BYTES_SIMD_H_
