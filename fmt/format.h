// The formatter: one indentation step per block level, one blank around each operator and after
// each comma, no blank inside brackets or before a call's bracket, one blank after a statement
// keyword; comments, text literals and every line that the loader never reads stay as they are.
//
// A language whose blocks are made by indentation and whose keywords are statements only when
// one blank follows them must never be formatted blindly, so the formatter reads its own output
// again with the front end (interp/syntax.h): the same lines in the same forms, the same blocks,
// each expression read the same way (the same names, calls, arguments and operators, the same
// text where it stops) and the same function headers. A line whose new form reads otherwise keeps
// its text; a program that, formatted, would read otherwise in any way is left as it is. The
// program is compared as the loader reads the file alone and, when `expand` is given, with its
// imports expanded as a run expands them.
//
// What it never does: add or remove a line (the line numbers that compile.grep_first gives and
// that reports name stay), join or split a name, number or keyword, touch a line past the
// 8,192nd, a line with a carriage return inside it, or a text literal.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace luvex::fmt {

struct Options {
  int indent = 2;  // blanks per block level
  // The lines to format, 0-based and inclusive, as the text splits at "\n"; the others keep
  // their text.
  std::size_t first_line = 0;
  std::size_t last_line = static_cast<std::size_t>(-1);
  // The program text with its imports expanded, as a run reads it; when given, the formatted
  // program must read as the original also so.
  std::function<std::string(std::string_view text)> expand;
};

struct Result {
  std::string text;     // the formatted text, or the original one
  bool changed = false;
  std::string refused;  // why the text is left as it is, or empty
};

Result format(std::string_view text, const Options& options = {});

// Whether two program texts read the same to the front end: the same lines, forms, blocks,
// headers and expressions. `why` tells the first difference.
bool same_program(std::string_view a, std::string_view b, std::string* why = nullptr);

}  // namespace luvex::fmt
