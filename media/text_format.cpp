// Text formatting for the writers: the "C" locale guard, JSON numbers and JSON escaping.
#include "text_format.h"

#include <cmath>
#include <cstdio>

namespace wendrel {

namespace {

locale_t c_locale() {
  // Created once and kept for the life of the process.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

CLocaleScope::CLocaleScope() {
  if (const locale_t c = c_locale(); c != static_cast<locale_t>(nullptr)) previous_ = uselocale(c);
}

CLocaleScope::~CLocaleScope() {
  if (previous_ != static_cast<locale_t>(nullptr)) uselocale(previous_);
}

std::string json_number(const char* format, double v) {
  if (!std::isfinite(v)) return "null";
  // Large enough for "%.5f" of the largest double.
  char buffer[400];
  const int n = std::snprintf(buffer, sizeof buffer, format, v);
  if (n < 0) return "null";
  return std::string(buffer, static_cast<std::size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
}

std::string decimal(int v) {
  char buffer[16];
  const int n = std::snprintf(buffer, sizeof buffer, "%d", v);
  return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// The length of the well-formed UTF-8 sequence at p (at least 2 bytes: p[0] is 0x80 or above),
// or 0 when there is none. In that case *bad is the length of its maximal subpart: the lead byte
// and the continuation bytes that could still have begun a well-formed sequence, at least 1.
std::size_t utf8_length(const unsigned char* p, std::size_t* bad) {
  const unsigned char lead = p[0];
  std::size_t n = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  }
  *bad = 1;
  if (n == 0) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    // The text's NUL ends it here like any other byte outside the range.
    if (p[k] < low || p[k] > high) return 0;
    low = 0x80;
    high = 0xBF;
    *bad = k + 1;
  }
  return n;
}

}  // namespace

template <class Out>
void put_json_text(Out& out, const char* text) {
  if (text == nullptr) return;
  // Runs of bytes that need no escape go out in one piece.
  const char* run = text;
  for (const char* p = text;;) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte >= 0x80) {
      std::size_t bad = 0;
      if (std::size_t n = utf8_length(reinterpret_cast<const unsigned char*>(p), &bad); n > 0) {
        p += n;
        continue;
      }
      out.put(run, static_cast<std::size_t>(p - run));
      out.put(kReplacement);
      p += bad;
      run = p;
      continue;
    }
    if (byte >= 0x20 && byte != '"' && byte != '\\') {
      ++p;
      continue;
    }
    out.put(run, static_cast<std::size_t>(p - run));
    if (byte == '\0') return;
    run = ++p;
    switch (byte) {
      case '"': out.put("\\\""); break;
      case '\\': out.put("\\\\"); break;
      case '\n': out.put("\\n"); break;
      case '\t': out.put("\\t"); break;
      case '\r': out.put("\\r"); break;
      case '\b': out.put("\\b"); break;
      case '\f': out.put("\\f"); break;
      default: {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", byte);
        out.put(escape);
      }
    }
  }
}

template void put_json_text(OutputFile& out, const char* text);
template void put_json_text(ByteCount& out, const char* text);

}  // namespace wendrel
