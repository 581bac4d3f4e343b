// Reading the REPL's lines: with editing and history when standard input is a terminal and the
// build has a line-editing library, else plain 4,096-byte reads. On a terminal the history is
// kept between sessions in ~/.luvex_history (the newest 1,000 lines).
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace luvex {

class LineReader {
 public:
  LineReader();
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Writes the prompt and reads one line; nothing at end of input. A line comes in pieces of at
  // most 4,095 bytes, up to and including the newline (which an edited line gets added).
  std::optional<std::string> read(const char* prompt);

  // True when lines come through the line-editing library.
  bool editing() const;

 private:
  void save_history();

  struct Editing;
  std::unique_ptr<Editing> editing_;
};

}  // namespace luvex
