// The heavy writers against their arithmetic floor, side by side in one run, and their scaling
// over threads.
//
//   bench_writers_floor [--rounds N] [--path sse2|avx2]   one thread against the floor
//   bench_writers_floor --scale [--rounds N]              1, 2, 4 and 8 threads, large files
//
// The floor is measured the way the floor program (limit_series.c, beside this file) measures it:
// qor_isn or qor_ics, in AVX2 fours (or SSE2 pairs), over arrays of the writers' own arguments
// (1024 sample times spread over the file, every voice and partial; 384 pixels spread over the
// frame, every term), the best of several trials as nanoseconds per call, times the number of
// calls the writer needs. Nothing else enters the floor: no rounding, no file, no reduction of
// one series waiting for another. The writers are timed whole, file included, best of three runs,
// in the same round as a fresh floor measurement; each round gives a ratio, and the median of
// the rounds' ratios is the figure (the machine is shared, so only a ratio taken in one round
// means anything). Each round also runs the floor program itself (bench_limit_series --quick,
// built beside this one) and gives the writers' ratios to its figures: FLOOR_WAV_MS,
// FLOOR_FRAME_MS, and for the groove tone its NS_ISN_WAV times the tone's 3 sines per sample.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "interp/runtime.h"
#include "mathbridge/qor_mathbridge.h"
#include "mathbridge/series.h"
#include "mathbridge/series_path.h"
#include "media/qor_wendrel.h"
#include "writers_floor_lanes.h"

namespace {

using qor::series::Path;

constexpr double kMeum = 1.1975807343385265;
constexpr double kMeumMinusOne = 0.19758073433852652;
constexpr double kPhi = 1.618033988749895;
constexpr double kPi = 3.141592653589793;
constexpr double kTau = 6.283185307179586;

// bench/workloads/wav.lx and frame.lx, and a groove tone of the same length.
struct WavWork {
  double seconds = 10, base_hz = 220, phase = 0.25, depth = 0.5, gain = 0.8;
  int rate = 44100, voices = 8;
};
struct FrameWork {
  int width = 512, height = 512;
  double t = 0.5, phase = 0.25, offset = 0;
  int terms = 32;
};
struct GrooveWork {
  double seconds = 10, base_hz = 220, phase = 0.25, gain = 0.8;
  int rate = 44100;
};

double now_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ------------------------------------------------------------------------------- the floor

using Kernel = void (*)(const double*, double*, std::size_t);

void isn_sse2(const double* x, double* o, std::size_t n) {
  writers_floor::map_series<qor::series::TwoLanes, true>(x, o, n);
}
void ics_sse2(const double* x, double* o, std::size_t n) {
  writers_floor::map_series<qor::series::TwoLanes, false>(x, o, n);
}
// x holds pairs (nx, ny).
void sqrt_pairs(const double* x, double* o, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    o[i] = std::sqrt(x[2 * i] * x[2 * i] + x[2 * i + 1] * x[2 * i + 1]);
  }
}
void atan2_pairs(const double* x, double* o, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) o[i] = std::atan2(x[2 * i + 1], x[2 * i]);
}

volatile double sink;

// Best of `trials` trials of about two million elements each, in nanoseconds per element.
double ns_per_call(Kernel k, const std::vector<double>& x, std::size_t n, int trials) {
  std::vector<double> out(n);
  const std::size_t reps = std::max<std::size_t>(1, 2000000 / n);
  k(x.data(), out.data(), n);
  double best = 1e300;
  for (int t = 0; t < trials; ++t) {
    const double start = now_ms();
    for (std::size_t r = 0; r < reps; ++r) k(x.data(), out.data(), n);
    best = std::min(best, now_ms() - start);
    sink = sink + out[n / 2];
  }
  return best * 1e6 / (static_cast<double>(reps) * static_cast<double>(n));
}

struct Arguments {
  std::vector<double> wav;     // isn arguments of the WAV writer
  std::vector<double> groove;  // isn arguments of the groove writer
  std::vector<double> a, b;    // isn and ics arguments of the frame writer
  std::vector<double> xy;      // the frame's sampled pixels (nx, ny)
};

Arguments arguments(const WavWork& w, const FrameWork& f, const GrooveWork& g) {
  Arguments args;
  constexpr int kTimes = 1024;
  const double count = std::floor(std::fmax(w.seconds * w.rate, 1.0));
  for (int s = 0; s < kTimes; ++s) {
    const auto i = static_cast<long>(s * (count - 1) / (kTimes - 1));
    const double t = static_cast<double>(i) / w.rate;
    for (int j = 0; j < w.voices; ++j) {
      const double wj = qor_wendrel_canonical_hz(w.base_hz, w.phase, w.depth, j) * kTau;
      const double q = kPi * (j * kMeumMinusOne);
      const double z[3] = {t * wj + q, t * (kMeum * wj) + kPhi * q, t * (kPhi * wj) - q};
      for (double zk : z) args.wav.push_back(zk + zk);
    }
    const double freqs[3] = {((qor_isn(g.phase) * 0.5) * 0.1975807343 + 1) * g.base_hz,
                             kMeum * g.base_hz, kPhi * g.base_hz};
    for (double fk : freqs) {
      const double z = (kTau * fk) * t;
      args.groove.push_back(z + z);
    }
  }
  constexpr int kPixels = 384;
  const int terms = std::min(f.terms, 64);
  const double px = static_cast<double>(f.width) * f.height;
  for (int p = 0; p < kPixels; ++p) {
    const auto idx = static_cast<std::int64_t>(p * (px - 1) / (kPixels - 1));
    const double u = f.width == 1 ? 0.0 : static_cast<double>(idx % f.width) / (f.width - 1);
    const double v = f.height == 1 ? 0.0 : static_cast<double>(idx / f.width) / (f.height - 1);
    const double nx = u + u - 1, ny = v + v - 1;
    args.xy.push_back(nx);
    args.xy.push_back(ny);
    const double r = std::sqrt(nx * nx + ny * ny), theta = std::atan2(ny, nx);
    const double d = r * kMeumMinusOne + 1;
    for (int k = 0; k < terms; ++k) {
      args.a.push_back((((k + 1) * theta + f.t * kMeum) + f.phase) / d);
      args.b.push_back(((r * kTau) * ((k % 7) + 1)) * kMeum + f.offset);
    }
  }
  return args;
}

struct Floors {
  double wav, frame, groove;  // milliseconds
};

// The floors' formulas are the floor program's: the WAV writer's 3 sines per voice and sample
// plus its voices' frequencies once; the frame's terms' sines, its seven cosines, three colour
// sines, a square root and an arc tangent per pixel; the groove's 3 sines per sample.
Floors measure_floors(const Arguments& args, const WavWork& w, const FrameWork& f,
                      const GrooveWork& g, Path path, int trials) {
  Kernel isn = isn_sse2;
  Kernel ics = ics_sse2;
#if defined(QOR_SERIES_HAS_AVX2_PATH)
  if (path == Path::kAvx2) {
    isn = writers_floor::isn_avx2;
    ics = writers_floor::ics_avx2;
  }
#endif
  const double wav = ns_per_call(isn, args.wav, args.wav.size(), trials);
  const double groove = ns_per_call(isn, args.groove, args.groove.size(), trials);
  const double a = ns_per_call(isn, args.a, args.a.size(), trials);
  const double b = ns_per_call(ics, args.b, args.b.size(), trials);
  const double root = ns_per_call(sqrt_pairs, args.xy, args.xy.size() / 2, trials);
  const double angle = ns_per_call(atan2_pairs, args.xy, args.xy.size() / 2, trials);
  const double samples = std::floor(std::fmax(w.seconds * w.rate, 1.0));
  const double groove_samples = std::floor(std::fmax(g.seconds * g.rate, 1.0));
  const double px = static_cast<double>(f.width) * f.height;
  const int terms = std::min(f.terms, 64);
  return {(samples * w.voices * 3 * wav + w.voices * (a + b)) * 1e-6,
          px * (terms * a + std::min(terms, 7) * b + 3 * a + root + angle) * 1e-6,
          groove_samples * 3 * groove * 1e-6};
}

// The floor program's figures for a path: FLOOR_WAV_MS_<PATH>, FLOOR_FRAME_MS_<PATH> and
// NS_ISN_WAV_<PATH>; an empty result when the program is not there or fails.
std::vector<double> floor_program(const std::string& program, Path path) {
  const std::string key = path == Path::kAvx2 ? "AVX2" : "SSE2";
  const std::string names[3] = {"FLOOR_WAV_MS_" + key, "FLOOR_FRAME_MS_" + key,
                                "NS_ISN_WAV_" + key};
  std::FILE* out = popen((program + " --quick 2>/dev/null").c_str(), "r");
  if (out == nullptr) return {};
  std::vector<double> found(3, 0.0);
  char line[256];
  while (std::fgets(line, sizeof line, out) != nullptr) {
    const std::string_view text(line);
    for (int i = 0; i < 3; ++i) {
      if (text.starts_with(names[i] + "=")) found[i] = std::atof(line + names[i].size() + 1);
    }
  }
  if (pclose(out) != 0 || found[0] == 0 || found[1] == 0 || found[2] == 0) return {};
  return found;
}

// ----------------------------------------------------------------------------- the writers

std::string scratch(const char* name) {
  return (std::filesystem::temp_directory_path() /
          ("bench_writers_" + std::to_string(getpid()) + "_" + name))
      .string();
}

// A 64-bit FNV-1a digest of a file, to show that runs and thread counts wrote the same bytes.
std::uint64_t digest(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::uint64_t h = 0xCBF29CE484222325ULL;
  for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) {
    h = (h ^ static_cast<unsigned char>(*it)) * 0x100000001B3ULL;
  }
  return h;
}

bool write_wav(const std::string& path, const WavWork& w) {
  return qor_wendrel_write_wav(path.c_str(), w.seconds, w.base_hz, w.phase, w.depth, w.gain,
                               w.rate, w.voices) == 1;
}

bool write_frame(const std::string& path, const FrameWork& f) {
  return qor_wendrel_write_ppm(path.c_str(), f.width, f.height, f.t, f.phase, f.offset,
                               f.terms) == 1;
}

// The groove writer is the interpreter's own: run as a one-line script, which costs
// microseconds beside the writing.
bool write_groove(const std::string& path, const GrooveWork& g) {
  static const auto rt = std::make_unique<luvex::Runtime>();
  char line[512];
  std::snprintf(line, sizeof line,
                "ok = audio.write_groove_wav('%s', %.17g, %.17g, %.17g, %.17g, %d)\n", path.c_str(),
                g.seconds, g.base_hz, g.phase, g.gain, g.rate);
  luvex::runtime_run(*rt, line);
  luvex::runtime_free(*rt);
  const auto samples = static_cast<std::uintmax_t>(std::fmax(g.seconds * g.rate, 1.0));
  std::error_code error;
  return std::filesystem::file_size(path, error) == 44 + 2 * samples;
}

// Best of `runs` runs of a writer, in milliseconds.
double best_ms(const std::function<bool()>& write, int runs) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const double start = now_ms();
    if (!write()) {
      std::fprintf(stderr, "a writer failed\n");
      std::exit(1);
    }
    best = std::min(best, now_ms() - start);
  }
  return best;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int against_the_floor(int rounds, Path path, const std::string& program) {
  const WavWork w;
  const FrameWork f;
  const GrooveWork g;
  const Arguments args = arguments(w, f, g);
  const std::string wav = scratch("tone.wav"), frame = scratch("frame.ppm"),
                    groove = scratch("groove.wav");
  const double groove_calls = std::floor(std::fmax(g.seconds * g.rate, 1.0)) * 3;
  qor_wendrel_set_threads(1);
  qor::series::choose_path(path);
  std::printf("one thread, %s path, load average %s\n", qor::series::path_name(path),
              load_average().c_str());
  std::printf("each writer: best of 3 runs, ms; floor: this program's measurement, ms; program: the"
              " floor program's figure, ms\n");
  std::printf("%-6s %7s %7s %7s %6s %6s   %7s %7s %7s %6s %6s   %7s %7s %7s %6s %6s\n", "round",
              "wav", "floor", "program", "/floor", "/prog", "frame", "floor", "program", "/floor",
              "/prog", "groove", "floor", "program", "/floor", "/prog");
  // The first round warms the processor up and is not counted.
  std::vector<double> ratios[6];
  for (int r = 0; r <= rounds; ++r) {
    const std::vector<double> prog = floor_program(program, path);
    const Floors fl = measure_floors(args, w, f, g, path, 3);
    const double tw = best_ms([&] { return write_wav(wav, w); }, 3);
    const double tf = best_ms([&] { return write_frame(frame, f); }, 3);
    const double tg = best_ms([&] { return write_groove(groove, g); }, 3);
    const double pw = prog.empty() ? 0 : prog[0];
    const double pf = prog.empty() ? 0 : prog[1];
    const double pg = prog.empty() ? 0 : prog[2] * groove_calls * 1e-6;
    const double row[6] = {tw / fl.wav, pw ? tw / pw : 0, tf / fl.frame, pf ? tf / pf : 0,
                           tg / fl.groove, pg ? tg / pg : 0};
    if (r == 0) continue;
    for (int i = 0; i < 6; ++i) ratios[i].push_back(row[i]);
    std::printf("%-6d %7.1f %7.1f %7.1f %6.3f %6.3f   %7.1f %7.1f %7.1f %6.3f %6.3f   %7.1f %7.1f "
                "%7.1f %6.3f %6.3f\n",
                r, tw, fl.wav, pw, row[0], row[1], tf, fl.frame, pf, row[2], row[3], tg, fl.groove,
                pg, row[4], row[5]);
    std::fflush(stdout);
  }
  double m[6];
  for (int i = 0; i < 6; ++i) m[i] = median(ratios[i]);
  std::printf("%-6s %7s %7s %7s %6.3f %6.3f   %7s %7s %7s %6.3f %6.3f   %7s %7s %7s %6.3f %6.3f\n",
              "median", "", "", "", m[0], m[1], "", "", "", m[2], m[3], "", "", "", m[4], m[5]);
  std::printf("load average %s\n", load_average().c_str());
  std::printf("WRITER_RATIO_WAV=%.3f\nWRITER_RATIO_FRAME=%.3f\nWRITER_RATIO_GROOVE=%.3f\n", m[1],
              m[3], m[5]);
  for (const std::string& p : {wav, frame, groove}) std::filesystem::remove(p);
  return 0;
}

int scale(int rounds) {
  WavWork w;
  w.seconds = 600;
  FrameWork f;
  f.width = 3840;
  f.height = 2160;
  GrooveWork g;
  g.seconds = 600;
  const std::string wav = scratch("long.wav"), frame = scratch("large.ppm"),
                    groove = scratch("long_groove.wav");
  std::printf("%d online cores, load average %s\n", static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)),
              load_average().c_str());
  std::printf("%-8s %12s %8s %16s   %12s %8s %16s   %12s %8s %16s\n", "threads",
              "3840x2160 ms", "speed-up", "digest", "600 s wav ms", "speed-up", "digest",
              "600 s groove", "speed-up", "digest");
  double one[3] = {0, 0, 0};
  for (int threads : {1, 2, 4, 8}) {
    qor_wendrel_set_threads(threads);
    const double tf = best_ms([&] { return write_frame(frame, f); }, rounds);
    const std::uint64_t df = digest(frame);
    const double tw = best_ms([&] { return write_wav(wav, w); }, rounds);
    const std::uint64_t dw = digest(wav);
    const double tg = best_ms([&] { return write_groove(groove, g); }, rounds);
    const std::uint64_t dg = digest(groove);
    if (threads == 1) {
      one[0] = tf;
      one[1] = tw;
      one[2] = tg;
    }
    std::printf("%-8d %12.1f %8.2f %016llx   %12.1f %8.2f %016llx   %12.1f %8.2f %016llx\n",
                threads, tf, one[0] / tf, static_cast<unsigned long long>(df), tw, one[1] / tw,
                static_cast<unsigned long long>(dw), tg, one[2] / tg,
                static_cast<unsigned long long>(dg));
    std::fflush(stdout);
  }
  std::printf("load average %s\n", load_average().c_str());
  for (const std::string& p : {wav, frame, groove}) std::filesystem::remove(p);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 0;
  bool scaling = false;
  Path path = qor::series::fastest_path();
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--scale") {
      scaling = true;
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (arg == "--path" && i + 1 < argc) {
      const std::string_view name = argv[++i];
      path = name == "sse2" ? Path::kSse2 : Path::kAvx2;
    } else {
      std::fprintf(stderr, "usage: %s [--scale] [--rounds N] [--path sse2|avx2]\n", argv[0]);
      return 2;
    }
  }
  if (!qor::series::path_supported(path)) {
    std::fprintf(stderr, "this processor lacks the %s path\n", qor::series::path_name(path));
    return 1;
  }
  // The floor program is built beside this one.
  const std::string program =
      (std::filesystem::canonical("/proc/self/exe").parent_path() / "bench_limit_series").string();
  return scaling ? scale(rounds > 0 ? rounds : 2)
                 : against_the_floor(rounds > 0 ? rounds : 5, path, program);
}
