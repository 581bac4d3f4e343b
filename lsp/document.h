// An open document: its text, kept up to date by full and ranged edits, and the conversion between
// the protocol's positions (a line and a UTF-16 offset in it) and byte offsets into the text.
//
// Two ways of counting lines meet here. The protocol ends a line at "\n", "\r\n" or a lone "\r".
// The interpreter splits a program at "\n" alone: a lone carriage return stays inside its line, so
// "a = 1\rprint a" is one line to it (an assignment) and two to an editor. The lint numbers lines
// as the interpreter does; its reports reach the protocol through the source_* functions, which
// go by byte offsets and so land on the same bytes in the editor.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace luvex::lsp {

struct Position {
  std::size_t line = 0;       // 0-based
  std::size_t character = 0;  // UTF-16 code units from the line's start
};

// One content change of a didChange: the whole text, or the text between two positions.
struct Change {
  bool whole = true;
  Position from, to;
  std::string text;
};

class Document {
 public:
  Document(std::string uri, std::string path, std::string text, long version);

  const std::string& uri() const { return uri_; }
  // The file name diagnostics are reported under: the local path of a file URI, else the URI.
  const std::string& path() const { return path_; }
  const std::string& text() const { return text_; }
  long version() const { return version_; }
  // Counts the edits, so that what was worked out from the text can tell it is stale.
  unsigned long revision() const { return revision_; }
  void set_version(long version) { version_ = version; }

  void replace_all(std::string text);
  // Replaces the text between two positions; positions past a line's end or the text's end are
  // taken as those ends, and a start after the end as the end.
  void replace(Position from, Position to, std::string_view text);
  // The changes one after the other, each with positions in the text the one before left.
  void apply(const std::vector<Change>& changes);

  // The protocol's lines.
  std::size_t line_count() const { return starts_.size(); }
  // The line's text without its line end.
  std::string_view line(std::size_t n) const;
  std::size_t offset(Position p) const;
  Position position(std::size_t offset) const;
  // The position of byte `column` (0-based) of line `n`.
  Position at(std::size_t n, std::size_t column) const;

  // The interpreter's lines, 0-based (the lint's line N is n = N - 1).
  std::size_t source_line_count() const { return source_starts_.size(); }
  // The line's text without its "\n" and a "\r" right before it; a lone "\r" inside stays.
  std::string_view source_line(std::size_t n) const;
  // The position of byte `column` (0-based) of the interpreter's line `n`, clamped to the line.
  Position source_at(std::size_t n, std::size_t column) const;
  // The interpreter's line that holds a position.
  std::size_t source_line_of(Position p) const;

 private:
  void index();

  std::string uri_;
  std::string path_;
  std::string text_;
  long version_ = 0;
  unsigned long revision_ = 0;
  std::vector<std::size_t> starts_;         // where each of the protocol's lines begins
  std::vector<std::size_t> source_starts_;  // where each of the interpreter's lines begins
};

// The UTF-16 length of bytes [0, bytes) of a line, and the byte offset of a UTF-16 offset. Bytes
// that are not UTF-8 count as one unit each.
std::size_t utf16_length(std::string_view line, std::size_t bytes);
std::size_t byte_offset(std::string_view line, std::size_t units);

// The local path of a "file:" URI (percent escapes decoded), or empty for any other URI.
std::string uri_to_path(std::string_view uri);
std::string path_to_uri(std::string_view path);

}  // namespace luvex::lsp
