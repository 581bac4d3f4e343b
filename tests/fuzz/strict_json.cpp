// The strict JSON reader and the UTF-8 rules of the fuzz targets' checks.
#include "tests/fuzz/strict_json.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace luvex_fuzz::json {
namespace {

// The length a lead byte announces from its bit pattern alone, or 0 for a byte that leads nothing.
int announced_length(unsigned char b) {
  // Looks at the pattern only: 0xC0 still announces 2 and 0xF5 still announces 4, though no
  // well-formed sequence starts with them. begins_well_formed turns them down by their code point
  // range.
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 0;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The code point of an n-byte pattern whose bytes after the first k are all `fill`.
std::uint32_t decode_filled(const unsigned char* b, int k, int n, unsigned char fill) {
  // Indexed by n, which is 2 to 4 here; the first two entries are padding. For the lone byte 0xE0
  // with n = 3, fill 0x80 gives 0 and fill 0xBF gives 0xFFF, the two ends of what can follow.
  static constexpr unsigned char kLeadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
  std::uint32_t cp = b[0] & kLeadBits[n];
  for (int i = 1; i < n; ++i) cp = cp << 6 | ((i < k ? b[i] : fill) & 0x3F);
  return cp;
}

// Whether some well-formed n-byte sequence begins with the k bytes at b: the code points that
// complete them form a range, which must meet the scalar values of that length.
bool begins_well_formed(const unsigned char* b, int k, int n) {
  for (int i = 1; i < k; ++i) {
    if (!is_continuation(b[i])) return false;
  }
  // Clipping to the range of the length rejects overlong forms and values past 0x10FFFF. E0 80
  // spans 0 to 0x3F, and raising lo to 0x800 leaves nothing.
  std::uint32_t lo = decode_filled(b, k, n, 0x80);
  std::uint32_t hi = decode_filled(b, k, n, 0xBF);
  static constexpr std::uint32_t kFirst[] = {0, 0, 0x80, 0x800, 0x10000};
  static constexpr std::uint32_t kLast[] = {0, 0, 0x7FF, 0xFFFF, 0x10FFFF};
  lo = std::max(lo, kFirst[n]);
  hi = std::min(hi, kLast[n]);
  if (lo > hi) return false;
  // ED alone spans 0xD000 to 0xDFFF and passes, since part of that range is valid; ED A0 spans
  // 0xD800 to 0xD83F and fails.
  return !(lo >= 0xD800 && hi <= 0xDFFF);  // not surrogates only
}

// How many bytes at b (which hold `left` bytes) form a well-formed sequence (returned with
// whole = true) or the maximal subpart of an ill-formed one (whole = false).
int sequence_at(const unsigned char* b, std::size_t left, bool& whole) {
  // The first byte is read without looking at left, so callers must pass at least one byte.
  whole = true;
  if (b[0] < 0x80) return 1;
  int n = announced_length(b[0]);
  // k counts the bytes that can still grow into a well-formed sequence. For E2 82 41 it stops at
  // 2, so the 41 is read afresh as the next sequence.
  int k = 0;
  while (n > 0 && k < n && static_cast<std::size_t>(k) < left && begins_well_formed(b, k + 1, n)) ++k;
  whole = n > 0 && k == n;
  // A byte that can start nothing, such as a stray 0x80, still counts as one, so callers that step
  // by the result always move forward.
  return k == 0 ? 1 : k;
}

// Recursive descent over one view, with at_ as the shared cursor. A reader that succeeds leaves
// at_ just past what it took; one that fails may leave it anywhere, because a failure ends the
// whole parse. Only literal() promises to stay put on a mismatch, which lets value() try one word
// after another. Bytes from 0x80 up are copied unexamined, so the document must have passed
// is_utf8 first.
class Parser {
 public:
  explicit Parser(std::string_view doc) : doc_(doc) {}

  std::optional<Value> document() {
    Value v;
    if (!value(v, 0)) return std::nullopt;
    space();
    // Only white space may follow the value: "1 2" is rejected here.
    if (at_ != doc_.size()) return std::nullopt;
    return v;
  }

 private:
  // Bounds the recursion, and with it the stack. The outermost value has depth 0, so 65 nested
  // arrays parse if the innermost is empty, and a 66th fails.
  static constexpr int kMaxDepth = 64;

  bool more() const { return at_ < doc_.size(); }
  // Needs more() to be true; the callers test it first.
  char peek() const { return doc_[at_]; }

  void space() {
    while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++at_;
  }

  bool literal(std::string_view word) {
    if (doc_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool value(Value& v, int depth) {
    if (depth > kMaxDepth) return false;
    space();
    if (!more()) return false;
    char c = peek();
    if (c == '{') return object(v, depth);
    if (c == '[') return array(v, depth);
    if (c == '"') {
      v.kind = Value::Kind::String;
      return string(v.text);
    }
    // Nothing is stored for null, so v must arrive freshly constructed.
    if (literal("null")) return true;
    if (literal("true") || literal("false")) {
      v.kind = Value::Kind::Bool;
      // at_ is already past the word. Both words end in 'e'; the fourth character from the end is
      // 't' in "true" and 'a' in "false".
      v.truth = doc_[at_ - 1] == 'e' && doc_[at_ - 4] == 't';
      return true;
    }
    // Whatever is left must be a number, so a stray character such as ']' fails there.
    v.kind = Value::Kind::Number;
    return number(v.text);
  }

  bool digits() {
    std::size_t start = at_;
    while (more() && peek() >= '0' && peek() <= '9') ++at_;
    return at_ > start;
  }

  bool number(std::string& out) {
    std::size_t start = at_;
    if (more() && peek() == '-') ++at_;
    // A leading zero stands alone: "01" yields 0 and leaves the 1, which the caller then rejects.
    if (more() && peek() == '0') {
      ++at_;
    } else if (!digits()) {
      return false;
    }
    if (more() && peek() == '.') {
      ++at_;
      if (!digits()) return false;
    }
    if (more() && (peek() == 'e' || peek() == 'E')) {
      ++at_;
      if (more() && (peek() == '+' || peek() == '-')) ++at_;
      if (!digits()) return false;
    }
    // The spelling is kept instead of a converted value, so nothing is rounded and no exponent
    // overflows.
    out = std::string(doc_.substr(start, at_ - start));
    return true;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool unit(std::uint32_t& u) {
    if (doc_.size() - at_ < 4) return false;
    u = 0;
    for (int k = 0; k < 4; ++k) {
      int h = hex(doc_[at_ + k]);
      if (h < 0) return false;
      u = u << 4 | static_cast<std::uint32_t>(h);
    }
    at_ += 4;
    return true;
  }

  // Surrogates must not reach this; string() joins or rejects them first. As an example, 0x20AC
  // becomes E2 82 AC.
  static void put_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool string(std::string& out) {
    ++at_;  // the opening quote
    for (;;) {
      if (!more()) return false;
      auto c = static_cast<unsigned char>(peek());
      ++at_;
      if (c == '"') return true;
      // Control bytes may appear only as escapes, so a raw newline ends the parse.
      if (c < 0x20) return false;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (!more()) return false;
      char e = peek();
      ++at_;
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t u = 0;
          if (!unit(u)) return false;
          // A low half without a high half before it names no character.
          if (u >= 0xDC00 && u <= 0xDFFF) return false;
          if (u >= 0xD800 && u <= 0xDBFF) {
            std::uint32_t low = 0;
            if (!literal("\\u") || !unit(low) || low < 0xDC00 || low > 0xDFFF) return false;
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
          }
          put_utf8(out, u);
          break;
        }
        default: return false;
      }
    }
  }

  bool array(Value& v, int depth) {
    v.kind = Value::Kind::Array;
    ++at_;
    space();
    // The empty array is accepted only here. After a comma value() must find an item, so "[1,]"
    // fails.
    if (more() && peek() == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      Value item;
      if (!value(item, depth + 1)) return false;
      v.items.push_back(std::move(item));
      space();
      if (!more()) return false;
      char c = peek();
      ++at_;
      if (c == ']') return true;
      if (c != ',') return false;
    }
  }

  bool object(Value& v, int depth) {
    v.kind = Value::Kind::Object;
    ++at_;
    space();
    if (more() && peek() == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      space();
      std::string key;
      if (!more() || peek() != '"' || !string(key)) return false;
      space();
      if (!more() || peek() != ':') return false;
      ++at_;
      Value item;
      if (!value(item, depth + 1)) return false;
      // Key and item are appended together, so equal indexes belong together. Repeated keys are
      // all kept.
      v.keys.push_back(std::move(key));
      v.items.push_back(std::move(item));
      space();
      if (!more()) return false;
      char c = peek();
      ++at_;
      if (c == '}') return true;
      if (c != ',') return false;
    }
  }

  std::string_view doc_;
  std::size_t at_ = 0;
};

}  // namespace

// The first of several equal keys wins. The pointer goes into items and is valid only while that
// vector stays unchanged.
const Value* Value::member(std::string_view key) const {
  if (kind != Kind::Object) return nullptr;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (keys[k] == key) return &items[k];
  }
  return nullptr;
}

bool is_utf8(std::string_view bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i < bytes.size();) {
    bool whole = false;
    int n = sequence_at(b + i, bytes.size() - i, whole);
    if (!whole) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<Value> parse_strict(std::string_view document) {
  if (!is_utf8(document)) return std::nullopt;
  return Parser(document).document();
}

std::string replace_ill_formed(const char* text) {
  std::string out;
  const auto* b = reinterpret_cast<const unsigned char*>(text);
  // The text ends at its first NUL, and the pointer must not be null.
  std::size_t left = std::strlen(text);
  while (left > 0) {
    bool whole = false;
    int n = sequence_at(b, left, whole);
    if (whole) {
      out.append(reinterpret_cast<const char*>(b), static_cast<std::size_t>(n));
    } else {
      // One U+FFFD stands for the whole ill-formed part, not for each byte: E2 82 41 becomes one
      // U+FFFD and "A".
      out += "\xEF\xBF\xBD";
    }
    b += n;
    left -= static_cast<std::size_t>(n);
  }
  return out;
}

}  // namespace luvex_fuzz::json
