// ignored-text: text after the end of an expression, which is never read
#include <string>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
void check(const Facts& f, Findings& out);
}  // namespace

extern const Rule kIgnoredText;
const Rule kIgnoredText{
    "ignored-text",
    {"text after the end of an expression, which is never read",
     "Text after the point where the reading of a line's expression stops: an index, a "
     "second statement after ';', a second comparison, an '=' inside an expression, or "
     "anything no operator joins.",
     "The rest of the line is dropped without a word: only one comparison is applied, a "
     "line holds one statement, and there is no indexing.",
     R"(x = 3
if 1 < x < 5:
  print 'in range')",
     R"(x = 3
if 1 < x and x < 5:
  print 'in range')",
     ""},
    &check};

namespace {

void check(const Facts& f, Findings& out) {
  for (std::size_t i = 0; i < f.n; ++i) {
    if (!f.checks_line(i) || !f.stmts[i].has_expr || f.explained[i]) continue;
    std::string_view line = f.text(i);
    std::string_view tail = f.unread_tail(i);
    if (tail.empty()) continue;
    // The column is the distance between two pointers, which holds only because tail is a view
    // into the same text as line; a tail copied to a string of its own would break it.
    std::size_t at = static_cast<std::size_t>(tail.data() - line.data());
    std::string message;
    if (tail[0] == '[') {
      message = "there is no indexing: " + quoted(tail) + " is never read";
    } else if (tail[0] == ';') {
      message = "a line holds one statement: " + quoted(tail) + " is never read";
    } else if (tail[0] == '=') {
      message = "there is no '=' inside an expression: " + quoted(tail) + " is never read";
    } else if (tail[0] == '>' && trim(line.substr(0, at)).ends_with("<")) {
      // In x <> 5 the tail begins at '>' and the text before it ends with '<'. The trim lets
      // blanks stand between the two signs.
      continue;  // "<>", which the operator check explains
    } else if (tail[0] == '<' || tail[0] == '>' || tail.starts_with("==") ||
               tail.starts_with("!=")) {
      // In 1 < x < 5 the reading stops after 1 < x, so the tail begins at the second '<'.
      message = "only one comparison is applied: " + quoted(tail) +
                " is never read; join "
                "comparisons with 'and'";
    } else {
      message = "the expression ends before " + quoted(tail) + ", which is never read";
    }
    out.add(line_order(Step::Tail), i, at, message);
  }
}

}  // namespace
}  // namespace luvex::lint::rules
