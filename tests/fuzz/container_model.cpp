// The container layout read a second time, plainly, for the fuzz targets' checks.
#include "tests/fuzz/container_model.h"

#include <cstdint>

namespace luvex_fuzz {
namespace {

// Models the layout with bounds checks and slices: an eight-byte marker, then source and index,
// each after its eight-byte length. The two expected_ functions share the marker test and length
// decoder; container_bytes writes the same layout, so its result reads back through both.
constexpr std::string_view kLegacyMessage = "legacy Luvex binary: no embedded finite-grep index\n";

std::uint64_t u64_at(std::string_view bytes, std::size_t at) {
  std::uint64_t v = 0;
  // Little-endian: the last byte goes in first, so 00 01 followed by zeros gives 256. The cast
  // keeps a negative char from setting the upper bits.
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

bool marker_is(std::string_view bytes, std::string_view kind) {
  // The eighth byte must exist but is not compared.
  return bytes.size() >= 8 && bytes.substr(0, 7) == kind;
}

void put_u64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::optional<std::string> expected_source(std::string_view bytes) {
  bool known = marker_is(bytes, "LUVEX10") || marker_is(bytes, "LUVEX8N") || marker_is(bytes, "LUVEX7N");
  if (!known || bytes.size() < 16) return std::nullopt;
  std::uint64_t s = u64_at(bytes, 8);
  // Subtracting from a size known to be at least 16 cannot wrap, while 16 + s could for a huge s.
  if (s > bytes.size() - 16) return std::nullopt;
  return std::string(bytes.substr(16, static_cast<std::size_t>(s)));
}

IndexResult expected_index(std::string_view bytes) {
  bool indexed = marker_is(bytes, "LUVEX10") || marker_is(bytes, "LUVEX8N");
  if (!indexed) return {0, std::string(kLegacyMessage)};
  if (bytes.size() < 16) return {1, ""};
  std::uint64_t s = u64_at(bytes, 8);
  // With 30 bytes and s = 6, exactly 8 remain for the index length, at offset 22, so n must be 0.
  if (s > bytes.size() - 16 || bytes.size() - 16 - s < 8) return {1, ""};
  std::size_t at = 16 + static_cast<std::size_t>(s);
  std::uint64_t n = u64_at(bytes, at);
  if (n > bytes.size() - at - 8) return {1, ""};
  return {0, std::string(bytes.substr(at + 8, static_cast<std::size_t>(n)))};
}

std::string container_bytes(std::string_view source, std::string_view index) {
  std::string out = "LUVEX10N";
  put_u64(out, source.size());
  out += source;
  put_u64(out, index.size());
  out += index;
  return out;
}

}  // namespace luvex_fuzz
