// The MIDI writer: a single-track Standard MIDI File of pseudo-random notes drawn from a seed,
// 16 notes per step, cycling through the channels.
#include <cmath>
#include <cstdint>

#include "c_boundary.h"
#include "conversions.h"
#include "output_file.h"
#include "qor_wendrel.h"

namespace {

constexpr std::uint32_t kNoteStep = 1315423911u;
constexpr unsigned char kDeltaFirst = 0x00;
constexpr unsigned char kDeltaNext = 0x78;     // 120 ticks of rest after the previous release
constexpr unsigned char kDeltaRelease = 0x3C;  // each note sounds for 60 ticks

// Microseconds per quarter note. A tempo beyond the 24-bit field is written as its largest
// value, the slowest tempo the format holds, rather than as its low bits.
std::uint32_t tempo_of(double bpm) {
  const double tempo = 60000000.0 / bpm;
  return tempo >= 0x1p24 ? 0xFFFFFFu : static_cast<std::uint32_t>(tempo);
}

void put_header(wendrel::OutputFile& out, std::uint32_t track_length) {
  // "MThd", header length 6, format 0, one track, 480 ticks per quarter note, "MTrk".
  // clang-format off
  static constexpr unsigned char kHead[] = {'M', 'T', 'h', 'd',  0, 0, 0, 6,  0, 0,  0, 1,
                                            0x01, 0xE0,  'M', 'T', 'r', 'k'};
  // clang-format on
  out.put(kHead, sizeof kHead);
  out.put_u32be(track_length);
}

void put_tempo(wendrel::OutputFile& out, std::uint32_t tempo) {
  const unsigned char event[] = {0x00,
                                 0xFF,
                                 0x51,
                                 0x03,
                                 static_cast<unsigned char>(tempo >> 16),
                                 static_cast<unsigned char>(tempo >> 8),
                                 static_cast<unsigned char>(tempo)};
  out.put(event, sizeof event);
}

void put_note(wendrel::OutputFile& out, std::uint64_t i, std::uint64_t seed_key,
              unsigned channels) {
  const auto step = static_cast<std::uint32_t>(i * kNoteStep);  // wraps at 32 bits
  const std::uint64_t h = qor_wendrel_mix64(seed_key + step);
  const auto note = static_cast<unsigned char>(36 + h % 48);
  const auto velocity = static_cast<unsigned char>(60 + (h >> 8) % 67);
  const auto channel = static_cast<unsigned char>(i % channels);
  const unsigned char event[] = {i == 0 ? kDeltaFirst : kDeltaNext,
                                 static_cast<unsigned char>(0x90 | channel),
                                 note,
                                 velocity,
                                 kDeltaRelease,
                                 static_cast<unsigned char>(0x80 | channel),
                                 note,
                                 0x00};
  out.put(event, sizeof event);
}

int write_midi(const char* path, double bpm, double seed, int steps, int channels) {
  // !(bpm > 0) also refuses a bpm that is not a number.
  if (path == nullptr || !(bpm > 0.0) || steps >= QOR_WENDREL_MIDI_STEP_LIMIT) return 0;
  const std::uint64_t notes = 16 * static_cast<std::uint64_t>(steps < 1 ? 1 : steps);
  const unsigned ch = static_cast<unsigned>(channels < 1 ? 1 : (channels > 16 ? 16 : channels));
  const std::uint64_t seed_key = wendrel::wrap_to_u64(seed * 1000000.0);
  // Every delta time is below 128, so every event has a fixed size: 7 bytes of tempo, 8 per
  // note, 4 of end of track. The length is known before the first event, and fits 32 bits
  // below the step limit; the file is 22 bytes of headers more.
  const std::uint64_t track_length = 8 * notes + 11;
  wendrel::OutputFile out(path, 22 + track_length);
  if (!out.is_open()) return 0;

  put_header(out, static_cast<std::uint32_t>(track_length));
  put_tempo(out, tempo_of(bpm));
  for (std::uint64_t i = 0; i < notes; ++i) put_note(out, i, seed_key, ch);
  static constexpr unsigned char kEndOfTrack[] = {0x00, 0xFF, 0x2F, 0x00};
  out.put(kEndOfTrack, sizeof kEndOfTrack);
  return out.finish() ? 1 : 0;
}

}  // namespace

extern "C" QOR_EXPORT int qor_wendrel_write_midi(const char* path, double bpm, double seed,
                                                 int steps, int channels) {
  return wendrel::guarded([&] { return write_midi(path, bpm, seed, steps, channels); });
}
