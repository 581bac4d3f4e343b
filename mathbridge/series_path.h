// Which lanes evaluate the series where many are evaluated together (the samples of the WAV
// writers, the pixels of the frame writer): one argument at a time, SSE2 pairs or AVX2 fours. The
// fastest the processor supports is found on first use, once; tests and benchmarks may choose a
// slower one. Every path gives the same bits, so the choice shows only in the time taken.
// Internal to the math bridge and the media module, like series.h.
//
// Only files of the ordinary build include this header: the files compiled for AVX2 are what it
// chooses between, and one state of the choice serves the whole process.
#pragma once

#include <atomic>
#include <cstddef>
#include <type_traits>

#include "series.h"

namespace qor::series {

enum class Path : int { kScalar = 0, kSse2 = 1, kAvx2 = 2 };

// The widest path this processor runs: AVX2 where it reports AVX2 (which also tells that the
// system saves the 256-bit registers), SSE2 on any other x86-64 processor, scalar elsewhere.
inline Path fastest_path() {
  static const Path fastest = [] {
#if defined(QOR_SERIES_HAS_AVX2_PATH)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return Path::kAvx2;
#endif
#if defined(__SSE2__)
    return Path::kSse2;
#else
    return Path::kScalar;
#endif
  }();
  return fastest;
}

// Not "detail": that name is series.h's, whose namespaces differ by instruction set.
namespace path_state {
// The chosen path, or -1 for the fastest.
inline std::atomic<int> chosen_path{-1};
}  // namespace path_state

inline bool path_supported(Path path) {
  return static_cast<int>(path) <= static_cast<int>(fastest_path());
}

// The path the writers take.
inline Path current_path() {
  const int chosen = path_state::chosen_path.load(std::memory_order_relaxed);
  return chosen < 0 ? fastest_path() : static_cast<Path>(chosen);
}

// For tests and benchmarks: the path from now on, for the whole process. A path the processor
// does not support is refused (false) and changes nothing.
inline bool choose_path(Path path) {
  if (!path_supported(path)) return false;
  path_state::chosen_path.store(static_cast<int>(path), std::memory_order_relaxed);
  return true;
}

// Back to the fastest path.
inline void choose_fastest_path() { path_state::chosen_path.store(-1, std::memory_order_relaxed); }

// out[i] = sin_compat(x[i]) for i < n, on the current path: the same bits as qor_sin_compat of
// each argument; out may be x itself. Defined in the math bridge library (not exported), for
// callers that evaluate many sines at once.
void sin_compat_many(const double* x, double* out, std::size_t n);

// A function of the AVX2 path where the build has that path, and nothing elsewhere (where it is
// never chosen), so that callers name it in one place.
#if defined(QOR_SERIES_HAS_AVX2_PATH)
#define QOR_SERIES_AVX2_PATH_OF(function) function
#else
#define QOR_SERIES_AVX2_PATH_OF(function) nullptr
#endif

// Of three functions, one for each path (slowest first), the one for the current path.
template <class F>
F for_current_path(F scalar, F sse2, std::type_identity_t<F> avx2) {
  switch (current_path()) {
    case Path::kAvx2:
      return avx2;
    case Path::kSse2:
      return sse2;
    case Path::kScalar:
      break;
  }
  return scalar;
}

inline const char* path_name(Path path) {
  switch (path) {
    case Path::kScalar:
      return "scalar";
    case Path::kSse2:
      return "sse2";
    case Path::kAvx2:
      return "avx2";
  }
  return "?";
}

}  // namespace qor::series
