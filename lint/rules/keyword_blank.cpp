// keyword-blank: a statement keyword without the blank after it
#include <algorithm>
#include <optional>
#include <string>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
void check(const Facts& f, Findings& out);
}  // namespace

extern const Rule kKeywordBlank;
const Rule kKeywordBlank{
    "keyword-blank",
    {"a statement keyword without the blank after it",
     "print(, if(, while( and return(, a keyword followed by a tab, and print with "
     "nothing after it.",
     "A keyword is a statement only when one blank follows it: otherwise the line is a "
     "call of a function named like the keyword, which does not exist, or an expression "
     "reading that name. Nothing is printed, an if's block runs whatever the condition, a "
     "while's block runs once, and a function goes on past its return.",
     R"(x = 3
if(x > 5):
  print 'big'
print(x))",
     R"(x = 3
if x > 5:
  print 'big'
print x)",
     "print(x) becomes print x when the brackets hold the rest of the line; otherwise a "
     "blank goes in before the bracket. Brackets that hold several arguments have no fix."},
    &check};

namespace {

// "print(x)" becomes "print x" when the brackets hold the whole rest of the line; otherwise the
// blank goes in before the bracket. Brackets that hold more than one argument, as in
// "print(x, 1)", have no sure fix: print takes one expression, and "print x, 1" prints x alone.
std::optional<Fix> fix_for(std::string_view line, const Finding& found) {
  std::size_t column = std::min(found.column, line.size());
  if (!line.substr(column).starts_with("print(")) return std::nullopt;
  std::string_view rest = line.substr(column + 5);
  std::size_t end = rest.size();
  while (end > 0 && is_space(static_cast<unsigned char>(rest[end - 1]))) --end;
  int depth = 0;
  std::size_t close = std::string_view::npos;
  bool comma = false;
  char quote = 0;
  for (std::size_t i = 0; i < end; ++i) {
    char c = rest[i];
    if (quote) {
      if (c == '\\')
        ++i;
      else if (c == quote)
        quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ',' && depth == 1) {
      comma = true;
    } else if (c == ')' && --depth == 0) {
      close = i;
      break;
    }
  }
  if (comma) return std::nullopt;
  std::string fixed;
  std::size_t to = column + 6;
  bool whole = close != std::string_view::npos && close + 1 == end;
  if (whole) {
    fixed = "print " + std::string(trim(rest.substr(1, close - 1)));
    to = column + 5 + end;
  } else {
    fixed = "print (";
  }
  return Fix{column, to, fixed, "Write '" + fixed + (whole ? "'" : "...'")};
}

void check(const Facts& f, Findings& out) {
  for (const Finding& found : f.form_findings) {
    if (found.check != "keyword-blank") continue;
    Finding& g = out.list().emplace_back(found);
    g.fix = fix_for(f.text(found.line), found);
  }
}

}  // namespace
}  // namespace luvex::lint::rules
