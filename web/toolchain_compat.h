// Included before every source file of the wasm build only: what the WebAssembly toolchain's C++
// library lacks of C++20, and one SSE2 conversion that its SSE2-on-WebAssembly layer runs slowly.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#ifndef __cpp_lib_bit_cast
namespace std {

template <class To, class From>
  requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>)
constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}

}  // namespace std
#endif

#ifndef __cpp_lib_smart_ptr_for_overwrite
namespace std {

// An array of n default-initialised elements: for trivial types no bytes are written.
template <class T>
  requires is_unbounded_array_v<T>
unique_ptr<T> make_unique_for_overwrite(size_t n) {
  return unique_ptr<T>(new remove_extent_t<T>[n]);
}

template <class T>
  requires(!is_array_v<T>)
unique_ptr<T> make_unique_for_overwrite() {
  return unique_ptr<T>(new T);
}

}  // namespace std
#endif

#if defined(__SSE2__) && defined(__wasm_simd128__)
#include <emmintrin.h>
#include <wasm_simd128.h>

// _mm_cvttpd_epi32 as SSE2 defines it: each double truncated toward zero into the two low lanes,
// 0x80000000 for a NaN or a value outside the int range, zeros in the two high lanes. The
// toolchain's version calls lrint twice; this one stays in SIMD instructions.
static inline __m128i luvex_cvttpd_epi32(__m128d a) {
  const v128_t truncated = wasm_i32x4_trunc_sat_f64x2_zero((v128_t)a);
  const v128_t in_range = wasm_f64x2_lt(wasm_f64x2_abs((v128_t)a), wasm_f64x2_splat(2147483648.0));
  // The 64-bit lane masks narrowed to the two low 32-bit lanes; the high lanes stay "in range".
  const v128_t keep = wasm_i32x4_shuffle(in_range, wasm_i32x4_splat(-1), 0, 2, 4, 4);
  return (__m128i)wasm_v128_bitselect(truncated, wasm_i32x4_splat(INT32_MIN), keep);
}
#define _mm_cvttpd_epi32(a) luvex_cvttpd_epi32(a)
#endif
