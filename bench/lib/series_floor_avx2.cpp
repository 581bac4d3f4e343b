// The floor of the two heavy writers in AVX2 fours, compiled for AVX2 and called only where the
// processor has it.
#include "series_floor_lanes.h"

#if defined(QOR_SERIES_HAS_AVX2_PATH)

std::uint64_t series_floor::wav_avx2() { return wav_series<qor::series::FourLanes>(); }
std::uint64_t series_floor::frame_avx2() { return frame_series<qor::series::FourLanes>(); }

#endif
