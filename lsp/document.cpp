// Document text and the protocol's positions.
#include "lsp/document.h"

#include <algorithm>

namespace luvex::lsp {
namespace {

// How many bytes the UTF-8 sequence starting at `i` takes, and whether it takes two UTF-16 units;
// a byte that starts no valid sequence takes one byte and one unit.
std::size_t sequence(std::string_view s, std::size_t i, bool& pair) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  pair = false;
  if (n <= 1 || i + n > s.size()) return 1;
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  }
  pair = n == 4;
  return n;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::size_t utf16_length(std::string_view line, std::size_t bytes) {
  bytes = std::min(bytes, line.size());
  std::size_t units = 0;
  for (std::size_t i = 0; i < bytes;) {
    bool pair;
    i += sequence(line, i, pair);
    units += pair ? 2 : 1;
  }
  return units;
}

std::size_t byte_offset(std::string_view line, std::size_t units) {
  std::size_t i = 0;
  std::size_t u = 0;
  while (i < line.size() && u < units) {
    bool pair;
    i += sequence(line, i, pair);
    u += pair ? 2 : 1;
  }
  return i;
}

std::string uri_to_path(std::string_view uri) {
  if (!uri.starts_with("file://")) return "";
  std::string_view rest = uri.substr(7);
  // "file://host/path": only the local host's paths are files here.
  std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return "";
  std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return "";
  rest = rest.substr(slash);
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && hex(rest[i + 1]) >= 0 && hex(rest[i + 2]) >= 0) {
      path.push_back(static_cast<char>(hex(rest[i + 1]) * 16 + hex(rest[i + 2])));
      i += 2;
    } else {
      path.push_back(rest[i]);
    }
  }
  if (path.find('\0') != std::string::npos) return "";
  return path;
}

std::string path_to_uri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (char ch : path) {
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view("/-._~").find(ch) != std::string_view::npos) {
      uri.push_back(ch);
    } else {
      uri.push_back('%');
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 15]);
    }
  }
  return uri;
}

Document::Document(std::string uri, std::string path, std::string text, long version)
    : uri_(std::move(uri)), path_(std::move(path)), text_(std::move(text)), version_(version) {
  if (path_.empty()) path_ = uri_;
  index();
}

namespace {

// Whether one of the protocol's lines begins at byte p (0 < p <= size) of a text: after "\n", and
// after a "\r" that no "\n" follows.
bool protocol_start(std::string_view t, std::size_t p) {
  return t[p - 1] == '\n' || (t[p - 1] == '\r' && (p == t.size() || t[p] != '\n'));
}

// Whether one of the interpreter's lines begins at byte p (0 < p <= size).
bool source_start(std::string_view t, std::size_t p) { return t[p - 1] == '\n'; }

void find_starts(std::string_view t, std::vector<std::size_t>& starts,
                 bool (*is_start)(std::string_view, std::size_t)) {
  starts.assign(1, 0);
  for (std::size_t p = 1; p <= t.size(); ++p) {
    if (is_start(t, p)) starts.push_back(p);
  }
}

// Moves the line starts with an edit that replaced bytes [a, b) by `added` bytes, rather than
// finding them again in the whole text. Whether a line begins at p depends on the bytes at p - 1
// and p, so the starts before a stay, those from a to a + added are found again in the new text,
// and those after b shift.
void move_starts(std::string_view t, std::vector<std::size_t>& starts, std::size_t a,
                 std::size_t b, std::size_t added,
                 bool (*is_start)(std::string_view, std::size_t)) {
  std::size_t from = std::max<std::size_t>(a, 1);
  auto first = std::lower_bound(starts.begin(), starts.end(), from);
  auto last = std::upper_bound(first, starts.end(), b);
  std::vector<std::size_t> found;
  for (std::size_t p = from; p <= a + added; ++p) {
    if (is_start(t, p)) found.push_back(p);
  }
  first = starts.erase(first, last);
  first = starts.insert(first, found.begin(), found.end());
  for (auto it = first + static_cast<std::ptrdiff_t>(found.size()); it != starts.end(); ++it) {
    *it = *it - (b - a) + added;
  }
}

}  // namespace

void Document::index() {
  ++revision_;
  find_starts(text_, starts_, protocol_start);
  find_starts(text_, source_starts_, source_start);
}

void Document::replace_all(std::string text) {
  text_ = std::move(text);
  index();
}

void Document::replace(Position from, Position to, std::string_view text) {
  std::size_t a = offset(from);
  std::size_t b = std::max(a, offset(to));
  text_.replace(a, b - a, text);
  move_starts(text_, starts_, a, b, text.size(), protocol_start);
  move_starts(text_, source_starts_, a, b, text.size(), source_start);
  ++revision_;
}

void Document::apply(const std::vector<Change>& changes) {
  for (const Change& c : changes) {
    if (c.whole) {
      replace_all(c.text);
    } else {
      replace(c.from, c.to, c.text);
    }
  }
}

std::string_view Document::line(std::size_t n) const {
  if (n >= starts_.size()) return {};
  std::size_t from = starts_[n];
  std::size_t to = n + 1 < starts_.size() ? starts_[n + 1] : text_.size();
  std::string_view s(text_.data() + from, to - from);
  // A line holds at most one line end, at its end.
  if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return s;
}

std::size_t Document::offset(Position p) const {
  if (p.line >= starts_.size()) return text_.size();
  return starts_[p.line] + byte_offset(line(p.line), p.character);
}

Position Document::position(std::size_t offset) const {
  offset = std::min(offset, text_.size());
  std::size_t n = static_cast<std::size_t>(
      std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin() - 1);
  return at(n, offset - starts_[n]);
}

Position Document::at(std::size_t n, std::size_t column) const {
  if (n >= starts_.size()) n = starts_.size() - 1;
  return Position{n, utf16_length(line(n), column)};
}

std::string_view Document::source_line(std::size_t n) const {
  if (n >= source_starts_.size()) return {};
  std::size_t from = source_starts_[n];
  bool last = n + 1 == source_starts_.size();
  std::size_t to = last ? text_.size() : source_starts_[n + 1] - 1;
  std::string_view s(text_.data() + from, to - from);
  if (!last && !s.empty() && s.back() == '\r') s.remove_suffix(1);
  return s;
}

Position Document::source_at(std::size_t n, std::size_t column) const {
  if (n >= source_starts_.size()) n = source_starts_.size() - 1;
  return position(source_starts_[n] + std::min(column, source_line(n).size()));
}

std::size_t Document::source_line_of(Position p) const {
  std::size_t at = offset(p);
  return static_cast<std::size_t>(
      std::upper_bound(source_starts_.begin(), source_starts_.end(), at) - source_starts_.begin() -
      1);
}

}  // namespace luvex::lsp
