// The text and JSON forms of a diagnostic.
#include "lint/report.h"

namespace luvex::lint {
namespace {

// The length of the valid UTF-8 sequence at s[i], or 0 when the sequence there is ill-formed;
// then `bad` is the length of its maximal ill-formed part, which one U+FFFD replaces.
std::size_t utf8_length(const std::string& s, std::size_t i, std::size_t& bad) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  bad = 1;
  std::size_t n = c >= 0xC2 && c <= 0xDF   ? 2
                  : c >= 0xE0 && c <= 0xEF ? 3
                  : c >= 0xF0 && c <= 0xF4 ? 4
                                           : 0;
  if (n == 0) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if (i + k >= s.size()) return 0;
    unsigned char b = byte(i + k);
    unsigned char lo = 0x80, hi = 0xBF;
    if (k == 1) {
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    if (b < lo || b > hi) return 0;
    bad = k + 1;
  }
  return n;
}

// A JSON string; bytes that are not valid UTF-8 become U+FFFD.
std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      std::size_t bad = 1;
      std::size_t n = utf8_length(s, i, bad);
      if (n != 0) {
        out.append(s, i, n);
      } else {
        out += "\\ufffd";
        n = bad;
      }
      i += n - 1;
    }
  }
  return out + "\"";
}

}  // namespace

std::string text_form(const Diagnostic& d) {
  return d.file + ":" + std::to_string(d.line) + ":" + std::to_string(d.column) +
         ": warning: " + d.message + " [" + d.check + "]";
}

std::string json_object(const Diagnostic& d) {
  return "{\"file\": " + json_string(d.file) + ", \"line\": " + std::to_string(d.line) +
         ", \"column\": " + std::to_string(d.column) + ", \"check\": " + json_string(d.check) +
         ", \"message\": " + json_string(d.message) + "}";
}

void Reporter::write(const Diagnostic& d) {
  std::string line;
  if (format_ == Format::Text) {
    line = text_form(d) + "\n";
  } else {
    // The separator goes before each object, so no comma trails the last one. This relies on
    // count_ being raised only after the write.
    line = (count_ == 0 ? "[\n  " : ",\n  ") + json_object(d);
  }
  std::fwrite(line.data(), 1, line.size(), out_);
  ++count_;
}

void Reporter::finish() {
  // Closes the array that the first write opened, or writes an empty one, so it must run once,
  // after the last write.
  if (format_ == Format::Json) std::fputs(count_ == 0 ? "[]\n" : "\n]\n", out_);
  std::fflush(out_);
}

}  // namespace luvex::lint
