// Media module tests: the fingerprint, mix64, voice frequency and WAV header, then each writer's
// bytes on small parameter sets against values worked out independently, its refusals (no file
// left behind) and its failures while writing.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "mathbridge/qor_mathbridge.h"
#include "media/qor_wendrel.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN compares unequal to everything, itself included, so results that should be NaN are tested
// with std::isnan and not with EXPECT_EQ.
const double kNaN = std::nan("");

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A fresh directory per test, removed afterwards, so that tests may run in parallel.
class WendrelFiles : public ::testing::Test {
 protected:
  // mkdtemp replaces the six X's in place, so it needs a writable string and not a literal. dir_
  // is set only after the directory exists. If the assertion fails, GoogleTest skips the test body
  // but still runs TearDown, which then finds dir_ empty and has nothing of ours to remove.
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "wendrel_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Returns a new string. Tests keep it in a local before taking c_str(), because the pointer dies
  // with the string.
  std::string path(const char* name) const { return (dir_ / name).string(); }

  static bool exists(const std::string& p) { return std::filesystem::exists(p); }

  // A file that cannot be opened reads as an empty vector, so tests assert the size before they
  // index into the bytes.
  static Bytes read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  static std::string read_text(const std::string& p) {
    const Bytes b = read(p);
    return std::string(b.begin(), b.end());
  }

  // Needs at + 3 to lie inside b. The top byte is widened to unsigned first, since a byte of 0x80
  // or more shifted left by 24 would not fit in int. Example: AC 58 01 00 gives 0x000158AC =
  // 88236.
  static std::uint32_t u32le(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
  }

  // Skips the 44-byte header and joins byte pairs, low byte first. The cast to 16 bits brings back
  // the sign: 4A F1 is 0xF14A = 61770, which becomes -3766. An odd last byte would be dropped.
  static std::vector<std::int16_t> samples(const Bytes& wav) {
    std::vector<std::int16_t> out;
    for (std::size_t i = 44; i + 1 < wav.size(); i += 2) {
      out.push_back(static_cast<std::int16_t>(wav[i] | (wav[i + 1] << 8)));
    }
    return out;
  }

  // Set by SetUp; path() builds names under it and TearDown deletes the whole tree.
  std::filesystem::path dir_;
};

// ---------------------------------------------------------------------------------------------
// Small functions

TEST(WendrelCore, FingerprintOfTheStatedLine) {
  // The C test checks the same constant, and the manifest test uses it as its sample fingerprint.
  // A change to the hash or to the hashed line has to be carried to all three.
  EXPECT_EQ(qor_wendrel_fingerprint("abc", 440, 120, 4, 16), 0x35D0748BD7B28F95ULL);
  // The line is hashed case-insensitively.
  EXPECT_EQ(qor_wendrel_fingerprint("ABC", 440, 120, 4, 16), 0x35D0748BD7B28F95ULL);
  // A null text is accepted and hashes as an empty one.
  EXPECT_EQ(qor_wendrel_fingerprint(nullptr, 1, 2, 3, 4), qor_wendrel_fingerprint("", 1, 2, 3, 4));
  // Same low 16 bits, but the full value enters through the line.
  EXPECT_NE(qor_wendrel_fingerprint("abc", 440, 120, 4, 16),
            qor_wendrel_fingerprint("abc", 440, 120, 4 + 65536, 16));
  // A text longer than the line is cut at 511 characters, so what lies beyond does not count.
  const std::string long_a(600, 'a');
  // The two texts first differ at index 600, well past the cut, so equal fingerprints show that
  // the tail is ignored.
  const std::string long_b = std::string(600, 'a') + "different tail";
  EXPECT_EQ(qor_wendrel_fingerprint(long_a.c_str(), 0, 0, 0, 0),
            qor_wendrel_fingerprint(long_b.c_str(), 0, 0, 0, 0));
}

// Zero maps to itself. The MIDI tests build on this: with seed 0 the first note gets the lowest
// result of the mix, key 36 and velocity 60.
TEST(WendrelCore, Mix64IsTheSplitMixFinalizer) {
  EXPECT_EQ(qor_wendrel_mix64(0), 0u);
  EXPECT_EQ(qor_wendrel_mix64(1), 0x5692161D100B05E5ULL);
  EXPECT_EQ(qor_wendrel_mix64(0x0123456789ABCDEFULL), 0xB2C058E4EBB5112CULL);
}

// The wanted values follow base * factor: 440 * 1.25 = 550 for the second case, and 440 / 16 =
// 27.5 where the large negative depth pushes the factor down to its floor.
TEST(WendrelCore, CanonicalFrequency) {
  struct Case {
    double base, phase, depth;
    int voice;
    double want;
  };
  const Case cases[] = {
      {440, 0, 0, 0, 440.0},       // u = 1, no depth term
      {440, 0, 1, 0, 550.0},       // depth * 0.125 * ics(0) = 0.25
      {440, 0.7, -1000, 3, 27.5},  // the factor never falls below 1/16
      {100, 0.3, 0.5, 5, 121.31914882477687},
  };
  for (const Case& c : cases) {
    // Compares bit patterns, so a difference in the last bit or in the sign of zero fails.
    EXPECT_EQ(
        std::bit_cast<std::uint64_t>(qor_wendrel_canonical_hz(c.base, c.phase, c.depth, c.voice)),
        std::bit_cast<std::uint64_t>(c.want))
        << c.base << " " << c.phase << " " << c.depth << " " << c.voice;
  }
  // The floor of 1/16 must not swallow a NaN: a NaN depth or an infinite phase has to come out as
  // NaN, not as 27.5.
  EXPECT_TRUE(std::isnan(qor_wendrel_canonical_hz(440, 0, kNaN, 0)));
  EXPECT_TRUE(std::isnan(qor_wendrel_canonical_hz(440, kInf, 0, 0)));
}

TEST(WendrelCore, WavHeaderBytes) {
  unsigned char header[QOR_WENDREL_WAV_HEADER_SIZE];
  // One second of 16-bit mono, so the data size and the bytes per second are the same number,
  // 44100 * 2 = 88200 = 0x15888. Both are stored low byte first.
  qor_wendrel_wav_header(header, 44100, 88200);
  // clang-format off
  const Bytes want = {'R', 'I', 'F', 'F',  0xAC, 0x58, 0x01, 0x00,  // 36 + data size
                      'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                      16, 0, 0, 0,                                // format chunk size
                      1, 0,  1, 0,                                // PCM, one channel
                      0x44, 0xAC, 0, 0,  0x88, 0x58, 0x01, 0x00,  // 44100 Hz, 88200 bytes/s
                      2, 0,  16, 0,                               // 2 bytes a frame, 16 bits
                      'd', 'a', 't', 'a',  0x88, 0x58, 0x01, 0x00};
  // clang-format on
  EXPECT_EQ(Bytes(header, header + sizeof header), want);
}

TEST(WendrelCore, Versions) {
  // Two separate version numbers, one for the media module and one for the math bridge. They are
  // literals here, while the C test compares with the header's macro, so raising a version means
  // editing this test too.
  EXPECT_EQ(qor_wendrel_abi_version(), 1u);
  EXPECT_EQ(qor_math_abi_version(), 2u);
}

// ---------------------------------------------------------------------------------------------
// WAV

using WendrelWav = WendrelFiles;

TEST_F(WendrelWav, OneSecondAt44100Hz) {
  const std::string p = path("one.wav");
  ASSERT_EQ(qor_wendrel_write_wav(p.c_str(), 1.0, 440, 0, 0, 0.5, 44100, 2), 1);
  const Bytes wav = read(p);
  // 44 header bytes and 44100 samples of 2 bytes. This is an ASSERT because the lines below index
  // into the bytes and would read past the end of a short file.
  ASSERT_EQ(wav.size(), 88244u);
  EXPECT_EQ(u32le(wav, 4), 88236u);   // RIFF size
  EXPECT_EQ(u32le(wav, 24), 44100u);  // sample rate
  EXPECT_EQ(u32le(wav, 28), 88200u);  // bytes per second
  EXPECT_EQ(u32le(wav, 40), 88200u);  // data size
  unsigned char header[QOR_WENDREL_WAV_HEADER_SIZE];
  qor_wendrel_wav_header(header, 44100, 88200);
  // Ties the writer to the header function: both must produce the same 44 bytes for the same rate
  // and data size.
  EXPECT_EQ(Bytes(wav.begin(), wav.begin() + 44), Bytes(header, header + 44));
}

TEST_F(WendrelWav, RefusalsCreateNoFile) {
  struct Case {
    double seconds;
    int rate;
  };
  // 8192 is a power of two, so the division is exact and seconds times rate gives back 2147483630
  // samples. Twice that plus 36 is 4294967296, one more than a 32-bit size can hold. NaN is absent
  // because it is accepted, as the sample count test shows.
  const Case cases[] = {
      {1.0, 7999},
      {0.0, 44100},
      {-1.0, 44100},
      {kInf, 44100},                  // no 32-bit size holds it
      {2147483630.0 / 8192.0, 8192},  // 36 + 2 * count is 2^32
      {1e6, 44100},
  };
  for (const Case& c : cases) {
    const std::string p = path("refused.wav");
    EXPECT_EQ(qor_wendrel_write_wav(p.c_str(), c.seconds, 440, 0, 0, 1, c.rate, 1), 0)
        << c.seconds << " at " << c.rate;
    EXPECT_FALSE(exists(p)) << c.seconds << " at " << c.rate;
  }
  EXPECT_EQ(qor_wendrel_write_wav(nullptr, 1.0, 440, 0, 0, 1, 8000, 1), 0);
}

TEST_F(WendrelWav, SampleCounts) {
  struct Case {
    double seconds;
    int rate;
    std::size_t samples;
  };
  const Case cases[] = {
      {1.0, 8000, 8000},     // the lowest rate accepted
      {kNaN, 44100, 1},      // passes the test and counts as one sample
      {1e-9, 44100, 1},      // a tiny duration still writes one sample
      {0.00101, 10000, 10},  // truncated, not rounded
  };
  for (const Case& c : cases) {
    // The name is reused and the second file is far shorter than the first, 46 bytes after 16044,
    // so the size check also requires the old contents to be gone.
    const std::string p = path("count.wav");
    ASSERT_EQ(qor_wendrel_write_wav(p.c_str(), c.seconds, 440, 0, 0, 1, c.rate, 1), 1) << c.seconds;
    const Bytes wav = read(p);
    EXPECT_EQ(wav.size(), 44 + 2 * c.samples) << c.seconds;
    EXPECT_EQ(u32le(wav, 40), 2 * c.samples) << c.seconds;
  }
}

TEST_F(WendrelWav, SamplesOfThreeVoices) {
  // Worked out step by step outside the library.
  const std::vector<std::int16_t> want = {12642, 18972, 21726, 20162, 14489, 5883, -3766, -12319};
  const std::string p = path("three.wav");
  // 0.001 s at 8000 Hz gives the 8 samples listed. They are compared exactly, with no tolerance,
  // so any change in rounding or in the order of summation can show up here.
  ASSERT_EQ(qor_wendrel_write_wav(p.c_str(), 0.001, 440, 0.3, 0.5, 0.8, 8000, 3), 1);
  EXPECT_EQ(samples(read(p)), want);
}

TEST_F(WendrelWav, VoicesAreClampedTo1Through64) {
  // Uses EXPECT because an ASSERT macro returns without a value and so cannot stand in a lambda
  // that returns bytes.
  const auto write = [&](const char* name, int voices) {
    const std::string p = path(name);
    EXPECT_EQ(qor_wendrel_write_wav(p.c_str(), 0.002, 300, 0.1, 0.7, 0.9, 8000, voices), 1);
    return read(p);
  };
  EXPECT_EQ(write("v0.wav", 0), write("v1.wav", 1));
  EXPECT_EQ(write("vneg.wav", -5), write("v1b.wav", 1));
  EXPECT_EQ(write("v65.wav", 65), write("v64.wav", 64));
  // Shows that the limit is 64 and not lower: the 64th voice must still change the samples.
  EXPECT_NE(write("v63.wav", 63), write("v64b.wav", 64));
}

// At 0 Hz no voice advances its phase, so the 80 samples (0.01 s at 8000 Hz) must all repeat the
// first one. That leaves just the starting phases to decide the value.
TEST_F(WendrelWav, ZeroFrequencyGivesConstantSamples) {
  for (int voices : {1, 5}) {
    const std::string p = path("still.wav");
    ASSERT_EQ(qor_wendrel_write_wav(p.c_str(), 0.01, 0, 0.4, 0.3, 1, 8000, voices), 1);
    const std::vector<std::int16_t> s = samples(read(p));
    ASSERT_EQ(s.size(), 80u);
    for (std::int16_t v : s) EXPECT_EQ(v, s[0]) << voices;
    // One voice starts at phase 0; more voices carry their phase offsets.
    if (voices == 1) {
      EXPECT_EQ(s[0], 0);
    } else {
      EXPECT_NE(s[0], 0);
    }
  }
}

TEST_F(WendrelWav, LoudSamplesStickAtFullScale) {
  const std::string p = path("loud.wav");
  // 200 Hz at 8000 Hz is 40 samples a period, so the 80 samples cover two periods and reach both
  // limits. A gain of 1000 goes far beyond 16 bits, where a plain cast would give wrong values
  // instead of full scale.
  ASSERT_EQ(qor_wendrel_write_wav(p.c_str(), 0.01, 200, 0, 0, 1000, 8000, 1), 1);
  const std::vector<std::int16_t> s = samples(read(p));
  const auto [lo, hi] = std::minmax_element(s.begin(), s.end());
  EXPECT_EQ(*lo, -32767);  // never -32768
  EXPECT_EQ(*hi, 32767);
}

// ---------------------------------------------------------------------------------------------
// Frame

using WendrelFrame = WendrelFiles;

// Pixels are three bytes each, row after row, so 3 x 2 needs 18. The first pixel of that frame
// equals the 1 x 1 frame with the same parameters, so it does not depend on the frame's size. The
// main can force a series path, so these bytes must hold on every path it is run with.
TEST_F(WendrelFrame, SmallFramesByteForByte) {
  struct Case {
    int width, height;
    double t, phase, offset;
    int terms;
    const char* header;
    Bytes pixels;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {1, 1, 0.0, 0.0, 0.0, 1, "P6\n1 1\n255\n", {3, 32, 242}},
      {1, 1, 0.5, 0.25, -1.0, 3, "P6\n1 1\n255\n", {242, 3, 131}},
      {3, 2, 0.5, 0.25, -1.0, 3, "P6\n3 2\n255\n",
       {242, 3, 131,   142, 248, 27,   248, 57, 28,
        66, 225, 107,  115, 254, 50,   1, 15, 249}},
      // Ten terms: the radial factor steps through all seven multiples and starts again.
      {2, 2, 0.1, -0.3, 0.6, 10, "P6\n2 2\n255\n",
       {30, 245, 80,  73, 248, 27,
        127, 195, 1,  110, 216, 6}},
      // 128 terms: 64 are summed and the sum is divided by 128.
      {1, 2, 0.0, 0.5, 0.25, 128, "P6\n1 2\n255\n", {137, 253, 60,  246, 115, 6}},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::string p = path("frame.ppm");
    ASSERT_EQ(qor_wendrel_write_ppm(p.c_str(), c.width, c.height, c.t, c.phase, c.offset, c.terms),
              1);
    Bytes want = bytes_of(c.header);
    want.insert(want.end(), c.pixels.begin(), c.pixels.end());
    EXPECT_EQ(read(p), want) << c.width << "x" << c.height;
  }
}

TEST_F(WendrelFrame, TermsBelowOneBehaveAsOne) {
  const auto write = [&](const char* name, int terms) {
    const std::string p = path(name);
    EXPECT_EQ(qor_wendrel_write_ppm(p.c_str(), 4, 3, 0.3, 0.2, 0.1, terms), 1);
    return read(p);
  };
  const Bytes one = write("t1.ppm", 1);
  EXPECT_EQ(write("t0.ppm", 0), one);
  EXPECT_EQ(write("tneg.ppm", -7), one);
  // Guards against a comparison that proves nothing: at these parameters the number of terms does
  // change the picture.
  EXPECT_NE(write("t2.ppm", 2), one);
}

// An infinite time makes the pixel values NaN. Converting NaN to an integer is undefined in C++,
// so the writer has to choose a value itself, and the test fixes it at 0. The frame is still
// written in full: the header and 3 * 2 * 3 = 18 bytes.
TEST_F(WendrelFrame, PixelsThatAreNotANumberAreBlack) {
  const std::string p = path("nan.ppm");
  ASSERT_EQ(qor_wendrel_write_ppm(p.c_str(), 3, 2, kInf, 0, 0, 4), 1);
  const Bytes b = read(p);
  const std::string header = "P6\n3 2\n255\n";
  ASSERT_EQ(b.size(), header.size() + 18);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + header.size()), bytes_of(header));
  for (std::size_t i = header.size(); i < b.size(); ++i) EXPECT_EQ(b[i], 0) << i;
}

TEST_F(WendrelFrame, EmptyFramesAreRefused) {
  // The first element names std::pair so that the list gets its type; the braces after it convert
  // to the same pair.
  for (auto [w, h] : {std::pair{0, 1}, {1, 0}, {-3, 4}, {4, -3}}) {
    const std::string p = path("empty.ppm");
    EXPECT_EQ(qor_wendrel_write_ppm(p.c_str(), w, h, 0, 0, 0, 1), 0) << w << "x" << h;
    EXPECT_FALSE(exists(p)) << w << "x" << h;
  }
  EXPECT_EQ(qor_wendrel_write_ppm(nullptr, 1, 1, 0, 0, 0, 1), 0);
}

// ---------------------------------------------------------------------------------------------
// MIDI

class WendrelMidi : public WendrelFiles {
 protected:
  // Each call writes the same file again, so the returned bytes are the only copy of an earlier
  // result.
  Bytes write(double bpm, double seed, int steps, int channels) {
    const std::string p = path("notes.mid");
    EXPECT_EQ(qor_wendrel_write_midi(p.c_str(), bpm, seed, steps, channels), 1);
    return read(p);
  }
  // Note i's on event: status, key, velocity (after the 22-byte head and the 7-byte tempo).
  static std::tuple<int, int, int> note_on(const Bytes& b, std::size_t i) {
    // A note takes 8 bytes: delta, on status, key, velocity, delta, off status, key, zero. The 1
    // skips the first delta, so note 0 starts at byte 30. This holds while each delta fits in one
    // byte, that is below 128 ticks; the file uses 0, 60 and 120.
    const std::size_t at = 22 + 7 + 8 * i + 1;
    return {b[at], b[at + 1], b[at + 2]};
  }
};

TEST_F(WendrelMidi, TheStatedFile) {
  const Bytes b = write(120, 0, 1, 1);
  // The track length 0x8B = 139 is the 161 bytes less the 22 of both chunk heads. 0x01E0 is 480
  // ticks a quarter note, and 0x07A120 is 60000000 / 120 = 500000 microseconds.
  ASSERT_EQ(b.size(), 161u);
  // clang-format off
  const Bytes head = {'M', 'T', 'h', 'd',  0, 0, 0, 6,  0, 0,  0, 1,  0x01, 0xE0,
                      'M', 'T', 'r', 'k',  0, 0, 0, 0x8B,
                      0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
  // clang-format on
  EXPECT_EQ(Bytes(b.begin(), b.begin() + head.size()), head);
  // s = 0 and mix64(0) = 0: key 36, velocity 60, channel 0, then its release 60 ticks later.
  const Bytes first = {0x00, 0x90, 36, 60, 0x3C, 0x80, 36, 0x00};
  EXPECT_EQ(Bytes(b.begin() + 29, b.begin() + 37), first);
  // Starts at note 1 because note 0 has a delta of 0 and was checked in full above. Each release
  // must name the key its own note switched on, or that note would keep sounding.
  for (std::size_t i = 1; i < 16; ++i) {
    const std::size_t at = 29 + 8 * i;
    EXPECT_EQ(b[at], 0x78) << i;      // 120 ticks after the previous release
    EXPECT_EQ(b[at + 4], 0x3C) << i;  // 60 ticks of sound
    EXPECT_EQ(b[at + 5], 0x80) << i;
    EXPECT_EQ(b[at + 6], b[at + 2]) << i;
    EXPECT_EQ(b[at + 7], 0) << i;
  }
  EXPECT_EQ(Bytes(b.end() - 4, b.end()), (Bytes{0x00, 0xFF, 0x2F, 0x00}));
}

TEST_F(WendrelMidi, NotesFromSeeds) {
  struct Case {
    double seed;
    int notes[4][2];  // key, velocity of notes 0 .. 3
  };
  // Worked out outside the library, with the seed product taken modulo 2^64.
  const Case cases[] = {
      {0.0, {{36, 60}, {57, 77}, {79, 95}, {74, 73}}},
      {3.25, {{62, 115}, {60, 104}, {62, 114}, {74, 97}}},
      {-1e-6, {{63, 80}, {66, 123}, {68, 106}, {69, 72}}},    // wraps to 2^64 - 1
      {1.5e13, {{71, 72}, {61, 65}, {57, 89}, {43, 80}}},     // above 2^63
      {2e13, {{51, 77}, {61, 108}, {55, 77}, {74, 69}}},      // above 2^64
      {-2.5e13, {{45, 101}, {41, 108}, {73, 83}, {72, 69}}},  // below -2^63
      {1e300, {{36, 60}, {57, 77}, {79, 95}, {74, 73}}},      // a multiple of 2^64
      {kInf, {{36, 60}, {57, 77}, {79, 95}, {74, 73}}},
      {kNaN, {{36, 60}, {57, 77}, {79, 95}, {74, 73}}},
  };
  for (const Case& c : cases) {
    const Bytes b = write(120, c.seed, 1, 3);
    for (int i = 0; i < 4; ++i) {
      // With three channels the status goes 0x90, 0x91, 0x92 and back to 0x90 for note 3.
      EXPECT_EQ(note_on(b, i), std::make_tuple(0x90 + i % 3, c.notes[i][0], c.notes[i][1]))
          << "seed " << c.seed << " note " << i;
    }
  }
}

TEST_F(WendrelMidi, StepsAndChannels) {
  // Zero and negative steps count as one step of 16 notes, hence the size of the one-step file.
  EXPECT_EQ(write(120, 1, 0, 1).size(), 161u);
  EXPECT_EQ(write(120, 1, -4, 1).size(), 161u);
  const Bytes three = write(120, 1, 3, 1);
  ASSERT_EQ(three.size(), 22u + 8 * 48 + 11);
  // 48 notes need 8 * 48 + 11 = 395 bytes of track, the 11 being tempo and end of track. That is
  // 0x018B, so the length spills into byte 20 and leaves 139 in byte 21.
  EXPECT_EQ(three[21], 8 * 48 + 11 - 256);
  EXPECT_EQ(three[20], 1);

  // A channel count of 0 acts as 1 and 20 acts as 16, since a status byte has four bits for the
  // channel. Offset 5 within a note is its off status, which must carry the same channel as the on
  // status.
  const Bytes none = write(100, 7, 2, 0);
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(std::get<0>(note_on(none, i)), 0x90) << i;
  const Bytes many = write(100, 7, 2, 20);
  for (std::size_t i = 0; i < 32; ++i) {
    EXPECT_EQ(std::get<0>(note_on(many, i)), 0x90 + static_cast<int>(i % 16)) << i;
    EXPECT_EQ(many[22 + 7 + 8 * i + 5], 0x80 + i % 16) << i;
  }
}

TEST_F(WendrelMidi, TempoBytes) {
  struct Case {
    double bpm;
    Bytes tempo;
  };
  // The field is 60000000 / bpm, truncated and held to 24 bits. At 3.6 it is 16666666, under the
  // largest value 16777215; at 3.5 it is 17142857 and sticks at FF FF FF. An infinite tempo is
  // accepted and gives 0.
  const Case cases[] = {
      {120, {0x07, 0xA1, 0x20}},  // 500000 microseconds
      {3.6, {0xFE, 0x50, 0x2A}},  // 16666666, still 24 bits
      {3.5, {0xFF, 0xFF, 0xFF}},  // 17142857 is the slowest the field holds
      {1e-300, {0xFF, 0xFF, 0xFF}}, {kInf, {0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    const Bytes b = write(c.bpm, 0, 1, 1);
    EXPECT_EQ(Bytes(b.begin() + 26, b.begin() + 29), c.tempo) << c.bpm;
  }
}

TEST_F(WendrelMidi, RefusalsCreateNoFile) {
  // Only a tempo greater than zero is accepted. NaN fails that comparison as well, while positive
  // infinity passes it, as the tempo test shows.
  for (double bpm : {0.0, -0.0, -120.0, kNaN, -kInf}) {
    const std::string p = path("refused.mid");
    EXPECT_EQ(qor_wendrel_write_midi(p.c_str(), bpm, 0, 1, 1), 0) << bpm;
    EXPECT_FALSE(exists(p)) << bpm;
  }
  EXPECT_EQ(qor_wendrel_write_midi(nullptr, 120, 0, 1, 1), 0);
}

// ---------------------------------------------------------------------------------------------
// Documents

using WendrelDocuments = WendrelFiles;

TEST_F(WendrelDocuments, WorldText) {
  struct Case {
    double seed, eqr;
    int objects, size;
    const char* want;
  };
  // Coordinates have five decimals and energy eight. x and z scale with the size: object 0 has x =
  // -0.5 * size, so -50 at 100 and -5 at 10, while y stays the same. An infinite seed prints as
  // null but places the object as seed 0 does.
  const Case cases[] = {
      {0, 1.5, 2, 100,
       "{\n  \"format\":\"Qor-Wendrel-World-1\",\n  \"seed\":0,\n  \"eqr\":1.5,\n  \"size\":100,\n"
       "  \"objects\":[\n"
       "    {\"id\":0,\"x\":-50.00000,\"y\":35.76835,\"z\":-37.42782,\"energy\":0.50000000},\n"
       "    {\"id\":1,\"x\":-2.06901,\"y\":37.40043,\"z\":9.43605,\"energy\":0.59862975}\n"
       "  ]\n}\n"},
      // Size 0 keeps the sign of the factor; objects 0 writes one object.
      {0, 0, 0, 0,
       "{\n  \"format\":\"Qor-Wendrel-World-1\",\n  \"seed\":0,\n  \"eqr\":0,\n  \"size\":0,\n"
       "  \"objects\":[\n"
       "    {\"id\":0,\"x\":-0.00000,\"y\":35.76835,\"z\":-0.00000,\"energy\":0.50000000}\n"
       "  ]\n}\n"},
      // Not finite numbers are null.
      {kInf, kNaN, 1, 10,
       "{\n  \"format\":\"Qor-Wendrel-World-1\",\n  \"seed\":null,\n  \"eqr\":null,\n  "
       "\"size\":10,\n"
       "  \"objects\":[\n"
       "    {\"id\":0,\"x\":-5.00000,\"y\":35.76835,\"z\":-3.74278,\"energy\":null}\n"
       "  ]\n}\n"},
  };
  for (const Case& c : cases) {
    const std::string p = path("world.json");
    ASSERT_EQ(qor_wendrel_write_world(p.c_str(), c.seed, c.eqr, c.objects, c.size), 1);
    EXPECT_EQ(read_text(p), c.want);
  }
}

TEST_F(WendrelDocuments, WorldObjectCountAndStability) {
  // Collects the object lines only. rfind with position 0 can match nowhere but at the start of
  // the line, so it works as a prefix test.
  const auto lines = [&](int objects) {
    const std::string p = path("world.json");
    EXPECT_EQ(qor_wendrel_write_world(p.c_str(), 12.5, 1, objects, 64), 1);
    std::vector<std::string> out;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("    {\"id\":", 0) == 0) out.push_back(line);
    }
    return out;
  };
  const std::vector<std::string> all = lines(65);
  // 65 objects are cut to 64, and the last line must end without a comma for the file to stay
  // valid JSON.
  ASSERT_EQ(all.size(), 64u);
  EXPECT_EQ(all.back().back(), '}');
  EXPECT_EQ(lines(64), all);
  const std::vector<std::string> three = lines(3);
  ASSERT_EQ(three.size(), 3u);
  // The first objects do not depend on how many follow; only the last loses its comma.
  EXPECT_EQ(three[0], all[0]);
  EXPECT_EQ(three[1], all[1]);
  EXPECT_EQ(three[2] + ",", all[2]);
  EXPECT_EQ(lines(-2).size(), 1u);
}

TEST_F(WendrelDocuments, ProjectText) {
  const std::string p = path("project.json");
  // The eqr argument comes from qor_meum(), so the expected digits change if that constant does.
  // Any nonzero symbols value, here 2, is written as true.
  ASSERT_EQ(qor_wendrel_write_project(p.c_str(), "groove", 261.63, 120, qor_meum(), 2, 4, 16), 1);
  EXPECT_EQ(
      read_text(p),
      "{\n \"type\":\"Wendrel Project\",\n \"native_luvex\":true,\n \"seed\":\"groove\",\n"
      " \"base_hz\":261.63,\n \"bpm\":120,\n \"eqr\":1.1975807343385265,\n \"symbols\":true,\n"
      " \"instruments\":4,\n \"steps\":16,\n"
      " \"math\":[\"MEUM\",\"EQR\",\"isn\",\"ics\",\"isx\",\"isy\",\"OT\",\"FiniteInfinity\"]\n}"
      "\n");
  // A null seed becomes an empty string, and infinity and NaN become null because JSON has no
  // spelling for them; the NaN's sign is dropped too. The counts -1 and 0 are written as given,
  // not clamped.
  ASSERT_EQ(qor_wendrel_write_project(p.c_str(), nullptr, 0, kInf, -kNaN, 0, -1, 0), 1);
  EXPECT_EQ(read_text(p),
            "{\n \"type\":\"Wendrel Project\",\n \"native_luvex\":true,\n \"seed\":\"\",\n"
            " \"base_hz\":0,\n \"bpm\":null,\n \"eqr\":null,\n \"symbols\":false,\n"
            " \"instruments\":-1,\n \"steps\":0,\n"
            " \"math\":[\"MEUM\",\"EQR\",\"isn\",\"ics\",\"isx\",\"isy\",\"OT\",\"FiniteInfinity\"]"
            "\n}\n");
}

TEST_F(WendrelDocuments, ManifestTextAndEscaping) {
  const std::string p = path("bundle.json");
  // The fingerprint is the last argument but the second entry in the file.
  ASSERT_EQ(qor_wendrel_write_bundle_manifest(p.c_str(), "p.json", "a.wav", "i.ppm", "m.mid",
                                              "w.json", "35d0748bd7b28f95"),
            1);
  EXPECT_EQ(read_text(p),
            "{\n \"format\":\"VK-Native-Bundle-1\",\n \"fingerprint\":\"35d0748bd7b28f95\",\n"
            " \"project\":\"p.json\",\n \"audio\":\"a.wav\",\n \"image\":\"i.ppm\",\n"
            " \"midi\":\"m.mid\",\n \"world\":\"w.json\"\n}\n");
  ASSERT_EQ(qor_wendrel_write_bundle_manifest(p.c_str(), "say \"hi\"", "C:\\x", "a\nb\tc\rd",
                                              "\b\f\x01\x1f\x7f", "caf\xc3\xa9 \xff", nullptr),
            1);
  EXPECT_EQ(read_text(p),
            "{\n \"format\":\"VK-Native-Bundle-1\",\n \"fingerprint\":\"\",\n"
            " \"project\":\"say \\\"hi\\\"\",\n \"audio\":\"C:\\\\x\",\n"
            " \"image\":\"a\\nb\\tc\\rd\",\n \"midi\":\"\\b\\f\\u0001\\u001f\x7f\",\n"
            " \"world\":\"caf\xc3\xa9 \xef\xbf\xbd\"\n}\n");  // 0xff is not UTF-8
}

// ---------------------------------------------------------------------------------------------
// Failures while opening or writing

using WendrelFailures = WendrelFiles;

TEST_F(WendrelFailures, UnwritablePathsReturnZero) {
  const std::string missing = path("no/such/dir/file");
  // /dev/full on Linux opens normally but refuses the data with "no space left". Output this small
  // may sit in a buffer until it is flushed, so a writer has to check the flush or close as well
  // as its writes. The other path fails already at opening.
  for (const std::string& p : {std::string("/dev/full"), missing}) {
    const char* c = p.c_str();
    EXPECT_EQ(qor_wendrel_write_wav(c, 0.01, 440, 0, 0, 1, 8000, 1), 0) << p;
    EXPECT_EQ(qor_wendrel_write_ppm(c, 2, 2, 0, 0, 0, 1), 0) << p;
    EXPECT_EQ(qor_wendrel_write_midi(c, 120, 0, 1, 1), 0) << p;
    EXPECT_EQ(qor_wendrel_write_world(c, 0, 0, 1, 1), 0) << p;
    EXPECT_EQ(qor_wendrel_write_project(c, "s", 1, 1, 1, 1, 1, 1), 0) << p;
    EXPECT_EQ(qor_wendrel_write_bundle_manifest(c, "a", "b", "c", "d", "e", "f"), 0) << p;
  }
  // The writers must not create the missing directories either.
  EXPECT_FALSE(exists(missing));
}

TEST_F(WendrelFailures, NullPathsReturnZero) {
  // The WAV, frame and MIDI writers have their null path checks among their own refusals.
  EXPECT_EQ(qor_wendrel_write_world(nullptr, 0, 0, 1, 1), 0);
  EXPECT_EQ(qor_wendrel_write_project(nullptr, "s", 1, 1, 1, 1, 1, 1), 0);
  EXPECT_EQ(qor_wendrel_write_bundle_manifest(nullptr, "a", "b", "c", "d", "e", "f"), 0);
}

}  // namespace
