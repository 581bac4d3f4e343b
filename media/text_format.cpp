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

void put_json_text(OutputFile& out, const char* text) {
  if (text == nullptr) return;
  // Runs of bytes that need no escape go out in one piece.
  const char* run = text;
  for (const char* p = text;; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    out.put(run, static_cast<std::size_t>(p - run));
    if (byte == '\0') return;
    run = p + 1;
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

}  // namespace wendrel
