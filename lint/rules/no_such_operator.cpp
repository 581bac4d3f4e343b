// no-such-operator: operators the language lacks: **, //, ++, --, <>, % as a format operator, list
// and map literals
#include <algorithm>
#include <optional>
#include <string>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
void check(const Facts& f, Findings& out);
}  // namespace

extern const Rule kNoSuchOperator;
const Rule kNoSuchOperator{
    "no-such-operator",
    {"operators the language lacks: **, //, ++, --, <>, % as a format operator, list and map "
     "literals",
     "**, //, x++ and x--, <>, a text followed by % (or a name holding a text with a %) "
     "as a format operator, and list or map literals.",
     "The line reads as something else: a ** b is a * null * b, which is 0; a // b "
     "divides by null; x++ adds null and discards it; <> compares with < against null; a "
     "text % a value is the remainder of two numbers; [ and { start no value.",
     R"(print 2 ** 10
x = 1
x++)",
     R"(print pow(2, 10)
x = 1
x = x + 1)",
     "a ** b becomes pow(a, b)."},
    &check};

namespace {

// The extent of the operand of "**" that ends before `end` (left) or starts at `from` (right):
// a name or number, a call, or a bracketed group; empty when there is none.
std::size_t operand_start(std::string_view s, std::size_t end) {
  while (end > 0 && s[end - 1] == ' ') --end;
  std::size_t i = end;
  // Walks back from the closing bracket to its partner and leaves i on that '('. The word_at below
  // then takes in a name touching the bracket, so in "f(x) ** 2" the operand is all of f(x).
  if (i > 0 && s[i - 1] == ')') {
    int depth = 0;
    while (i > 0) {
      --i;
      if (s[i] == ')')
        ++depth;
      else if (s[i] == '(' && --depth == 0)
        break;
    }
    // The bracket has no partner: returning end makes the operand empty, and pow_fix then offers
    // no fix.
    if (depth != 0) return end;
  }
  std::size_t from, to;
  word_at(s, i, from, to);
  return from < i ? from : i;
}

std::size_t operand_end(std::string_view s, std::size_t from) {
  while (from < s.size() && s[from] == ' ') ++from;
  std::size_t a, i;
  word_at(s, from, a, i);
  // The word here begins before this position, so no operand starts at it; returning from marks
  // the operand as empty.
  if (a != from) return from;
  std::size_t j = i;
  while (j < s.size() && s[j] == ' ') ++j;
  // Covers both a call, whose name was just read, and a bare group, where the word is empty.
  // Either ends one past the matching ')'; an unclosed bracket gives from, an empty operand.
  if (j < s.size() && s[j] == '(') {
    int depth = 0;
    for (; j < s.size(); ++j) {
      if (s[j] == '(')
        ++depth;
      else if (s[j] == ')' && --depth == 0)
        return j + 1;
    }
    return from;
  }
  return i;
}

// "a ** b" becomes "pow(a, b)".
std::optional<Fix> pow_fix(std::string_view line, std::size_t column) {
  // substr throws when its start lies past the end of the line, hence the clamp.
  column = std::min(column, line.size());
  if (!line.substr(column).starts_with("**")) return std::nullopt;
  // In "print 2 ** 10" the column is 8: left is 6, right is 13, and the bytes from 6 up to 13 are
  // replaced by "pow(2, 10)".
  std::size_t left = operand_start(line, column);
  std::size_t right = operand_end(line, column + 2);
  std::size_t left_end = column;
  while (left_end > left && line[left_end - 1] == ' ') --left_end;
  std::size_t right_start = column + 2;
  while (right_start < right && line[right_start] == ' ') ++right_start;
  if (left >= left_end || right_start >= right) return std::nullopt;
  std::string fixed = "pow(" + std::string(line.substr(left, left_end - left)) + ", " +
                      std::string(line.substr(right_start, right - right_start)) + ")";
  return Fix{left, right, fixed, "Write '" + fixed + "'"};
}

void check(const Facts& f, Findings& out) {
  for (const Finding& found : f.form_findings) {
    if (found.check != "no-such-operator") continue;
    // The finding is copied here, not handed to pass_on_forms, so that a fix can be set on the
    // copy. Findings whose column is not at a "**" get none.
    Finding& g = out.list().emplace_back(found);
    g.fix = pow_fix(f.text(found.line), found.column);
  }
  // "a <> b": the reading stops at ">", which is never read.
  for (std::size_t i = 0; i < f.n; ++i) {
    if (!f.checks_line(i) || !f.stmts[i].has_expr || f.explained[i]) continue;
    std::string_view line = f.text(i);
    std::string_view tail = f.unread_tail(i);
    if (tail.empty()) continue;
    // The subtraction is valid only because the tail is a view into the same text as line.
    std::size_t at = static_cast<std::size_t>(tail.data() - line.data());
    if (tail[0] != '>' || !trim(line.substr(0, at)).ends_with("<")) continue;
    // In "if a <> b:" the tail starts at 6 and lt ends at 5, the byte of '<'. The ends_with test
    // above ensures that there is a '<' to step back to.
    std::size_t lt = at;
    while (lt > 0 && is_space(static_cast<unsigned char>(line[lt - 1]))) --lt;
    --lt;
    out.add(line_order(Step::Tail), i, lt,
            "there is no '<>': write '!='; this line compares with '<' against null and never "
            "reads " +
                quoted(tail));
  }
}

}  // namespace
}  // namespace luvex::lint::rules
