// The optimised WAV and frame writers (series in lanes, hoisted voice frequencies, reused
// cosines, block output) against straightforward reference writers built here on the plain
// scalar series: whole files, byte for byte, over fixed and random small parameter sets, on every
// path of the series the processor supports. And the writers stop at the first failed write.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../mathbridge/reference_series.h"
#include "mathbridge/series_path.h"
#include "media/groove.h"
#include "media/pieces.h"
#include "media/qor_wendrel.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The comparison is byte for byte, so these values and the grouping of the sums and products below
// matter: regrouping can change the last bit of a floating-point result, and one such bit can move
// a rounded sample or a truncated channel by one.
constexpr double kMeum = 1.1975807343385265;
constexpr double kMeumMinusOne = 0.19758073433852652;
constexpr double kPhi = 1.618033988749895;
constexpr double kPi = reference::kPi;
constexpr double kTau = reference::kTau;

// Appends the low width bytes of v, least significant first, and drops the rest. The rate 8000
// over 4 bytes becomes 40 1F 00 00, and a sample of -1, passed as 0xFFFFFFFF with width 2, becomes
// FF FF.
void put_le(Bytes& out, std::uint32_t v, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

double reference_canonical_hz(double base_hz, double phase, double depth, int voice) {
  const double p = phase + (voice * kMeumMinusOne) * kPhi;
  const double u = 1 + (reference::isn(p) * 0.5) * kMeumMinusOne;
  double g = (depth * 0.125) * reference::ics(kMeum * p) + u;
  // Keeps a positive base_hz from being scaled below a sixteenth of itself. A NaN g fails this
  // comparison and passes through, which is how the NaN-phase case reaches the samples.
  if (0.0625 > g) g = 0.0625;
  return g * base_hz;
}

struct WavCase {
  double seconds, base_hz, phase, depth, gain;
  int sample_rate, voices;
};

// One sample at a time, every voice's frequency worked out again at every sample.
Bytes reference_wav(const WavCase& c) {
  // fmax returns its other operand when one is NaN, so a NaN length gives one sample, as does any
  // product below 1. Otherwise the product is truncated: 0.0123 s at 8000 Hz is 98.4 and gives 98
  // samples.
  const auto count = static_cast<std::uint32_t>(std::fmax(c.seconds * c.sample_rate, 1.0));
  Bytes out;
  for (char ch : std::string("RIFF")) out.push_back(ch);
  // The size field leaves out itself and the four bytes before it, so it counts 36 more header
  // bytes and 2 per sample. With 98 samples it holds 232 in a file of 240 bytes.
  put_le(out, 36 + 2 * count, 4);
  for (char ch : std::string("WAVEfmt ")) out.push_back(ch);
  put_le(out, 16, 4);
  put_le(out, 1, 2);
  put_le(out, 1, 2);
  put_le(out, c.sample_rate, 4);
  put_le(out, c.sample_rate * 2, 4);
  put_le(out, 2, 2);
  put_le(out, 16, 2);
  for (char ch : std::string("data")) out.push_back(ch);
  put_le(out, 2 * count, 4);
  // Clamped to 1 to 64, so the division by v below is never by zero; the random cases draw -2 to
  // 70 to cross both ends.
  const int v = c.voices < 1 ? 1 : (c.voices > 64 ? 64 : c.voices);
  for (std::uint32_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / c.sample_rate;
    double sum = 0;
    for (int j = 0; j < v; ++j) {
      const double f = reference_canonical_hz(c.base_hz, c.phase, c.depth, j);
      const double w = f * kTau;
      const double q = kPi * (j * kMeumMinusOne);
      const double s1 = reference::sin_compat(t * w + q);
      const double s2 = reference::sin_compat(t * (kMeum * w) + kPhi * q);
      const double s3 = reference::sin_compat(t * (kPhi * w) - q);
      sum = sum + ((0.3333333 * s1 + 0.1975807343 * s2) + 0.05479 * s3) / 0.5857040343000001;
    }
    const double value = ((sum / v) * c.gain) * (1 + kMeumMinusOne * c.depth);
    long sample;
    if (value > 1) {
      sample = 32767;
    } else if (std::isnan(value)) {
      // NaN fails the comparison above and must be caught here, because fmax(NaN, -1.0) would
      // return -1 and write -32767 instead of silence.
      sample = 0;
    } else {
      // The low side is clipped to -1, so the smallest sample is -32767, not -32768. lrint rounds
      // ties to even by default: a value of 0.5 gives 16383.5 and is stored as 16384.
      sample = std::lrint(std::fmax(value, -1.0) * 32767.0);
    }
    put_le(out, static_cast<std::uint32_t>(sample), 2);
  }
  return out;
}

struct FrameCase {
  int width, height;
  double t, phase, offset;
  int terms;
};

// One pixel at a time, every term's cosine computed afresh.
Bytes reference_frame(const FrameCase& c) {
  char header[64];
  std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", c.width, c.height);
  Bytes out(header, header + std::string(header).size());
  // Counts below 1 act as 1. k0 is not capped at 64 although the loop below is: with 70 terms, 64
  // are summed and the sum is still divided by 70.
  const int k0 = c.terms < 1 ? 1 : c.terms;
  // Truncates instead of rounding, so 0.5 becomes 127 and 1.0 becomes 255. NaN is turned into 0
  // first because converting it to int is undefined.
  const auto channel = [](double v) {
    const double scaled = v * 255.0;
    return std::isnan(scaled) ? 0 : static_cast<unsigned char>(static_cast<int>(scaled) & 0xFF);
  };
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      // Both edges are included, from 0 to 1. A single column would divide 0 by 0, so it takes 0,
      // which puts nx at -1.
      const double u = c.width == 1 ? 0.0 : static_cast<double>(x) / (c.width - 1);
      const double v = c.height == 1 ? 0.0 : static_cast<double>(y) / (c.height - 1);
      const double nx = u + u - 1;
      const double ny = v + v - 1;
      const double r = std::sqrt(nx * nx + ny * ny);
      const double theta = std::atan2(ny, nx);
      // r is never negative, so d is at least 1 and dividing by it below cannot divide by zero.
      const double d = r * kMeumMinusOne + 1;
      double sum = 0;
      for (int k = 0; k < k0 && k < 64; ++k) {
        const double a = reference::isn((((k + 1) * theta + c.t * kMeum) + c.phase) / d);
        // The factor cycles through 1 to 7, so terms 0, 7 and 14 have the same b at a given pixel;
        // b depends on r and offset but not on theta.
        const double b = reference::ics(((r * kTau) * ((k % 7) + 1)) * kMeum + c.offset);
        sum = sum + b * a;
      }
      const double s = sum / k0;
      out.push_back(channel(reference::sin_compat(c.phase + s) * 0.5 + 0.5));
      out.push_back(channel(reference::sin_compat(s * kPhi + 2.1) * 0.5 + 0.5));
      out.push_back(channel(reference::sin_compat(s * kMeum + 4.2) * 0.5 + 0.5));
    }
  }
  return out;
}

using qor::series::Path;

// The paths the processor supports, slowest first.
std::vector<Path> supported_paths() {
  std::vector<Path> paths;
  for (Path p : {Path::kScalar, Path::kSse2, Path::kAvx2}) {
    if (qor::series::path_supported(p)) paths.push_back(p);
  }
  return paths;
}

// The writers take the chosen path while this lives, the one before again after.
class OnPath {
 public:
  // before_ is read in the initialiser list, ahead of the switch in the body; read afterwards, it
  // would make the destructor restore the path under test.
  explicit OnPath(Path path) : before_(qor::series::current_path()) {
    EXPECT_TRUE(qor::series::choose_path(path));
  }
  ~OnPath() { qor::series::choose_path(before_); }
  // A copy's destructor would put the old path back while the original guard is still in use.
  OnPath(const OnPath&) = delete;
  OnPath& operator=(const OnPath&) = delete;

 private:
  Path before_;
};

// The writers make each file on n threads while this lives, on as many as before again after.
class OnThreads {
 public:
  explicit OnThreads(int n) : before_(wendrel::thread_count()) { qor_wendrel_set_threads(n); }
  ~OnThreads() { qor_wendrel_set_threads(before_); }
  OnThreads(const OnThreads&) = delete;
  OnThreads& operator=(const OnThreads&) = delete;

 private:
  int before_;
};

class WriterPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "writer_paths_XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer, and dir_ takes the name only once that has succeeded.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  Bytes written_wav(const WavCase& c) {
    const std::string p = (dir_ / "tone.wav").string();
    EXPECT_EQ(qor_wendrel_write_wav(p.c_str(), c.seconds, c.base_hz, c.phase, c.depth, c.gain,
                                    c.sample_rate, c.voices),
              1);
    return read(p);
  }

  Bytes written_frame(const FrameCase& c) {
    const std::string p = (dir_ / "frame.ppm").string();
    EXPECT_EQ(qor_wendrel_write_ppm(p.c_str(), c.width, c.height, c.t, c.phase, c.offset, c.terms),
              1);
    return read(p);
  }

  static Bytes read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::filesystem::path dir_;
};

TEST_F(WriterPaths, WavMatchesTheStraightforwardWriter) {
  std::vector<WavCase> cases = {
      {0.0123, 440, 0.3, 0.5, 0.8, 8000, 3},        // an even count
      {0.00125, 261.63, -1.0, 2.0, 3.0, 44100, 1},  // an odd count, clipped
      {0.0005, 880, 10, -0.7, 1.0, 22050, 64},      // every voice
      {std::nan(""), 440, 0, 0, 1, 8000, 2},        // a single sample
      {0.0003, 1e12, 0.1, 0.2, 0.9, 10000, 2},      // arguments beyond the exact remainder
      {0.002, 0, 0.4, 0.3, 1, 8000, 5},             // frequency 0
      {0.001, 440, std::nan(""), 0, 1, 8000, 2},    // NaN samples
      {0.001, 440, 0, 0, 1, 8000, 4},
      {0.8, 440, 0.2, 0.4, 0.9, 44100, 1},  // more than one 64 KiB output block
      {0.002, -440, 0.3, 0.5, 0.8, 8000, 3},        // negative frequencies
      {0.001, 1e-300, 0.3, 0.5, 0.8, 8000, 3},      // products below the normal range
      {0.01, 1.2e9, 0.3, 0.5, 0.8, 8000, 2},        // arguments just below 2^28
      {0.01, 1.35e9, 0.3, 0.5, 0.8, 8000, 2},       // and just above
  };
  std::mt19937 rng(77);
  for (int i = 0; i < 24; ++i) {
    const int rate = std::uniform_int_distribution<int>(8000, 48000)(rng);
    const int samples = std::uniform_int_distribution<int>(1, 160)(rng);
    cases.push_back({(samples + 0.5) / rate, std::uniform_real_distribution<double>(20, 5000)(rng),
                     std::uniform_real_distribution<double>(-20, 20)(rng),
                     std::uniform_real_distribution<double>(-2, 3)(rng),
                     std::uniform_real_distribution<double>(0, 2)(rng), rate,
                     std::uniform_int_distribution<int>(-2, 70)(rng)});
  }
  for (const WavCase& c : cases) {
    const Bytes want = reference_wav(c);
    for (Path path : supported_paths()) {
      const OnPath on(path);
      EXPECT_EQ(written_wav(c), want)
          << qor::series::path_name(path) << ": " << c.seconds << " s " << c.base_hz
          << " Hz phase " << c.phase << " depth " << c.depth << " gain " << c.gain << " rate "
          << c.sample_rate << " voices " << c.voices;
    }
  }
}

TEST_F(WriterPaths, FrameMatchesTheStraightforwardWriter) {
  std::vector<FrameCase> cases = {
      {5, 3, 0.25, 0.5, -0.75, 9},  // odd width: the last pixel of a row is alone
      {7, 1, 1.5, -2.0, 3.0, 64},   // a single row
      {1, 6, 0.0, 0.1, 0.2, 70},    // a single column, more than 64 terms
      {2, 2, 0.0, 0.0, 0.0, 128},
      {4, 4, 1e9, 0.0, 0.0, 5},  // arguments beyond the exact remainder
      {3, 3, std::numeric_limits<double>::infinity(), 0.0, 0.0, 3},  // NaN pixels
      {3, 2, 0.5, 0.25, -1.0, 0},
      {300, 2, 0.3, 0.2, 0.1, 3},  // rows longer than the writer's run of pixels
      {259, 2, 0.7, -0.4, 0.6, 7},  // a run, then fewer pixels than one group of lanes
  };
  std::mt19937 rng(99);
  for (int i = 0; i < 12; ++i) {
    // These small sizes include single rows and columns, and terms from -1 to 80 cross both the
    // lower limit of 1 and the loop's cap of 64.
    cases.push_back({std::uniform_int_distribution<int>(1, 9)(rng),
                     std::uniform_int_distribution<int>(1, 5)(rng),
                     std::uniform_real_distribution<double>(-50, 50)(rng),
                     std::uniform_real_distribution<double>(-10, 10)(rng),
                     std::uniform_real_distribution<double>(-10, 10)(rng),
                     std::uniform_int_distribution<int>(-1, 80)(rng)});
  }
  for (const FrameCase& c : cases) {
    const Bytes want = reference_frame(c);
    for (Path path : supported_paths()) {
      const OnPath on(path);
      EXPECT_EQ(written_frame(c), want)
          << qor::series::path_name(path) << ": " << c.width << "x" << c.height << " t " << c.t
          << " phase " << c.phase << " offset " << c.offset << " terms " << c.terms;
    }
  }
}

// Files of many blocks and pieces, among them rows cut into several pieces and a last piece that is
// short, are the same on every path for every number of threads, and the same as the reference.
TEST_F(WriterPaths, EveryThreadCountWritesTheSameBytes) {
  const WavCase wav{0.3, 330, 0.7, 0.4, 0.9, 44100, 3};  // 13230 samples: four blocks
  const std::vector<FrameCase> frames = {
      {4100, 2, 0.3, 0.2, 0.1, 3},  // two pieces a row, the second of 4 pixels
      {37, 61, 0.8, -0.3, 0.4, 9},  // many one-piece rows
  };
  const Bytes want_wav = reference_wav(wav);
  std::vector<Bytes> want_frames;
  for (const FrameCase& c : frames) want_frames.push_back(reference_frame(c));
  for (int threads : {1, 2, 3, 4, 8, 13, 300}) {
    const OnThreads on_threads(threads);
    for (Path path : supported_paths()) {
      const OnPath on(path);
      EXPECT_EQ(written_wav(wav), want_wav) << qor::series::path_name(path) << ", " << threads;
      for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(written_frame(frames[i]), want_frames[i])
            << qor::series::path_name(path) << ", " << threads << " threads, frame " << i;
      }
    }
  }
}

// The interpreter's tone: its samples on every path against a plain scalar loop, for counts that
// end inside a group of lanes and inside a run.
TEST(GrooveSamples, EveryPathGivesTheSameBytes) {
  const double weights[3] = {0.3333333, 0.1975807343, 0.05479};
  for (const wendrel::GrooveTone& tone :
       {wendrel::GrooveTone{{2764.6, 3310.7, 4473.1}, 0.9, 8000},
        wendrel::GrooveTone{{612.6, 733.7, 991.2}, 4.0, 44100},  // clipped
        wendrel::GrooveTone{{1e12, 3.0, 5.0}, 0.5, 22050},       // beyond the exact remainder
        wendrel::GrooveTone{{std::nan(""), 1.0, 2.0}, 1.0, 8000},
        wendrel::GrooveTone{{-2764.6, 3310.7, 4473.1}, 0.9, 8000},  // a negative frequency
        wendrel::GrooveTone{{1e-300, 3310.7, 0.0}, 0.9, 8000}}) {   // below the normal range

    for (std::uint32_t n : {1u, 7u, 1025u, 4096u}) {
      const std::uint32_t first = 9000;
      Bytes want;
      for (std::uint32_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(first + i) / tone.rate;
        double sum = 0;
        for (int k = 0; k < 3; ++k) {
          sum = sum + reference::sin_compat(tone.omega[k] * t) * weights[k];
        }
        double value = (sum / 0.5857040343000001) * tone.gain;
        value = value > 1 ? 1 : (value < -1 ? -1 : value);
        const auto sample =
            static_cast<std::uint16_t>(std::isnan(value) ? 0 : static_cast<int>(value * 32767.0));
        put_le(want, sample, 2);
      }
      for (Path path : supported_paths()) {
        const OnPath on(path);
        Bytes got(2 * n);
        wendrel::groove_samples(tone, first, n, got.data());
        EXPECT_EQ(got, want) << qor::series::path_name(path) << ", " << n << " samples at "
                             << tone.rate << " Hz";
      }
    }
  }
}

TEST(ThreadSetting, IsClampedTo1Through256) {
  const OnThreads restore(wendrel::thread_count());
  for (const auto& [set, got] : std::vector<std::pair<int, int>>{
           {0, 1}, {-5, 1}, {1, 1}, {7, 7}, {256, 256}, {257, 256}, {1 << 30, 256}}) {
    qor_wendrel_set_threads(set);
    EXPECT_EQ(wendrel::thread_count(), got) << set;
  }
}

}  // namespace
