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

std::string json_escape(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const char* p = text; *p != '\0'; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (byte < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", byte);
          out += escape;
        } else {
          out += static_cast<char>(byte);
        }
    }
  }
  return out;
}

}  // namespace wendrel
