// Writing diagnostics: the compiler form "FILE:LINE:COLUMN: warning: MESSAGE [check]", one a
// line, or one JSON array of objects with the fields file, line, column, check and message.
#pragma once

#include <cstdio>
#include <string>

#include "lint/checks.h"

namespace luvex::lint {

enum class Format { Text, Json };

std::string text_form(const Diagnostic& d);
std::string json_object(const Diagnostic& d);

// Writes diagnostics to one stream as they come; a JSON array is opened by the first and closed
// by finish(), which writes "[]" when there was none.
class Reporter {
 public:
  Reporter(std::FILE* out, Format format) : out_(out), format_(format) {}
  void write(const Diagnostic& d);
  void finish();
  std::size_t count() const { return count_; }

 private:
  std::FILE* out_;
  Format format_;
  std::size_t count_ = 0;
};

}  // namespace luvex::lint
