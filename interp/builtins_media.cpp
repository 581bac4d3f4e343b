// The media built-ins: bindings of the qor_wendrel writers, and the single-voice tone writer
// that the interpreter synthesises itself.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <memory>

#include "common/constants.h"
#include "interp/builtins.h"
#include "mathbridge/qor_mathbridge.h"
#include "media/groove.h"
#include "media/output_file.h"
#include "media/pieces.h"
#include "media/qor_wendrel.h"

namespace luvex::builtin {
namespace {

// Turns a script's arguments into calls of the media writers and their results into script values.
// Most bindings pick arguments by position, make one call and pass its status through this helper,
// which counts only a status of 1 as true. The tone writer does more itself: it checks its
// arguments, opens a replacement file, writes the header and then the samples, and lets commit
// decide the result. One ok flag runs through those steps, so a failure in one of them reaches the
// commit.
Value written(int status) { return Value::boolean(status == 1); }

// Writes count samples a block at a time, the blocks made on as many threads as are set and written
// in order; false when a write fails, and then at once.
bool write_groove_samples(std::FILE* file, std::uint32_t count, const wendrel::GrooveTone& tone) {
  // 32 KiB a block: few writes, and still many blocks to share out in a long tone.
  constexpr std::uint32_t kBlock = 16384;
  // Set by the writing callback and read after make_in_order returns. The callback also returns
  // it, which is how a failed write ends the run.
  bool ok = true;
  // The count is widened to 64 bits before rounding up, so adding kBlock - 1 cannot wrap. A count
  // of 40000 gives 3 blocks.
  wendrel::make_in_order(
      (static_cast<std::uint64_t>(count) + kBlock - 1) / kBlock, 2 * kBlock,
      [&](std::uint64_t block, unsigned char* bytes) {
        const auto first = static_cast<std::uint32_t>(block * kBlock);
        // Comparing the remainder avoids first + kBlock, which could wrap near the top of 32 bits.
        // With a count of 40000 the last block starts at 32768 and holds 7232 samples, or 14464
        // bytes.
        const std::uint32_t n = count - first < kBlock ? count - first : kBlock;
        wendrel::groove_samples(tone, first, n, bytes);
        return 2 * static_cast<std::size_t>(n);
      },
      [&](const unsigned char* bytes, std::size_t size) {
        ok = std::fwrite(bytes, 1, size, file) == size;
        return ok;
      });
  return ok;
}

}  // namespace

// The duration, rate and length are checked before the file is opened, so a refused call does not
// touch an existing file.
Value audio_write_groove_wav(Runtime&, const CallArgs& a) {
  double seconds = a.number(1);
  double base = a.number(2);
  double phase = a.number(3);
  double gain = a.number(4);
  std::int32_t rate = a.integer(5);
  if (seconds <= 0) return Value::boolean(false);
  if (rate < 8000) return Value::boolean(false);
  // A positive duration shorter than one sample still yields one: 0.00001 seconds at 8000 gives
  // 0.08, which is raised to 1.
  double product = std::fmax(seconds * rate, 1.0);
  // The limit is tested on the double because converting one that does not fit 32 bits is
  // undefined. The cast below then drops the fraction.
  if (product >= QOR_WENDREL_WAV_SAMPLE_LIMIT) return Value::boolean(false);
  auto count = static_cast<std::uint32_t>(product);
  wendrel::ReplacedFile file(a.text(0).c_str(), QOR_WENDREL_WAV_HEADER_SIZE + 2 * std::uint64_t{count});
  if (file.stream() == nullptr) return Value::boolean(false);
  unsigned char header[QOR_WENDREL_WAV_HEADER_SIZE];
  // 2 * count is computed in 32 bits here, unlike the file size above, so the sample limit must
  // not exceed 2^31.
  qor_wendrel_wav_header(header, static_cast<std::uint32_t>(rate), 2 * count);
  bool ok = std::fwrite(header, 1, sizeof header, file.stream()) == sizeof header;
  // The fundamental, moved by the phase, and two partials at MEUM and PHI times the base.
  double frequencies[3] = {((qor_isn(phase) * 0.5) * 0.1975807343 + 1) * base, qor_meum() * base,
                           kPhi * base};
  wendrel::GrooveTone tone{{}, gain, static_cast<double>(rate)};
  for (int k = 0; k < 3; ++k) tone.omega[k] = kTau * frequencies[k];
  // ok stands on the right so that the samples cannot turn a failed header write back into
  // success.
  ok = write_groove_samples(file.stream(), count, tone) && ok;
  return Value::boolean(file.commit(ok));
}

Value wendrel_abi_version(Runtime&, const CallArgs&) {
  return Value::number(qor_wendrel_abi_version());
}

namespace {

// Both script forms of the fingerprint go through here, so they describe the same 64-bit value for
// the same arguments.
std::uint64_t fingerprint_of(const CallArgs& a) {
  return qor_wendrel_fingerprint(a.text(0).c_str(), a.number(1), a.number(2), a.integer(3),
                                 a.integer(4));
}

}  // namespace

// The low 53 bits, which a double holds exactly.
Value wendrel_fingerprint(Runtime&, const CallArgs& a) {
  // Fingerprints that differ only in their top 11 bits give the same number here; the hex form
  // keeps them apart.
  return Value::number(static_cast<double>(fingerprint_of(a) & ((std::uint64_t{1} << 53) - 1)));
}

Value wendrel_fingerprint_hex(Runtime&, const CallArgs& a) {
  // Sixteen digits and the terminating zero. Padding keeps the length fixed: 255 becomes
  // 00000000000000ff.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016" PRIx64, fingerprint_of(a));
  return Value::string(std::string(hex));
}

Value wendrel_canonical_hz(Runtime&, const CallArgs& a) {
  return Value::number(
      qor_wendrel_canonical_hz(a.number(0), a.number(1), a.number(2), a.integer(3)));
}

Value wendrel_write_wav(Runtime&, const CallArgs& a) {
  return written(qor_wendrel_write_wav(a.text(0).c_str(), a.number(1), a.number(2), a.number(3),
                                       a.number(4), a.number(5), a.integer(6), a.integer(7)));
}

Value wendrel_write_frame(Runtime&, const CallArgs& a) {
  return written(qor_wendrel_write_ppm(a.text(0).c_str(), a.integer(1), a.integer(2), a.number(3),
                                       a.number(4), a.number(5), a.integer(6)));
}

Value wendrel_write_midi(Runtime&, const CallArgs& a) {
  return written(qor_wendrel_write_midi(a.text(0).c_str(), a.number(1), a.number(2), a.integer(3),
                                        a.integer(4)));
}

Value wendrel_write_world(Runtime&, const CallArgs& a) {
  return written(qor_wendrel_write_world(a.text(0).c_str(), a.number(1), a.number(2),
                                         a.integer(3), a.integer(4)));
}

// Two texts come first, so the numbers start at argument 2 and the integers at 5.
Value wendrel_write_project(Runtime&, const CallArgs& a) {
  return written(qor_wendrel_write_project(a.text(0).c_str(), a.text(1).c_str(), a.number(2),
                                           a.number(3), a.number(4), a.integer(5), a.integer(6),
                                           a.integer(7)));
}

Value wendrel_write_bundle_manifest(Runtime&, const CallArgs& a) {
  return written(qor_wendrel_write_bundle_manifest(a.text(0).c_str(), a.text(1).c_str(),
                                                   a.text(2).c_str(), a.text(3).c_str(),
                                                   a.text(4).c_str(), a.text(5).c_str(),
                                                   a.text(6).c_str()));
}

}  // namespace luvex::builtin
