// bad-header: a function header without parentheses, which defines nothing
#include <string>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
void check(const Facts& f, Findings& out);
}  // namespace

extern const Rule kBadHeader;
const Rule kBadHeader{
    "bad-header",
    {"a function header without parentheses, which defines nothing",
     "A line that starts with func or def and ends with ':' but has no '(' after its "
     "first blank or no ')' after that.",
     "The loader registers no function for it: its block is skipped, and calls of the "
     "name reach nothing and yield null.",
     R"(def greet:
  print 'hi'
greet())",
     R"(def greet():
  print 'hi'
greet())",
     ""},
    &check};

namespace {

void check(const Facts& f, Findings& out) {
  for (std::size_t i = 0; i < f.n; ++i) {
    if (f.stmts[i].form != Form::FuncDef || read_header(f.text(i)).registers) continue;
    std::string_view s = trim(f.text(i));
    std::size_t blank = s.find(' ');
    std::string name(trim(s.substr(blank + 1, s.size() - blank - 2)));
    out.add(line_order(Step::Header), i, f.stmts[i].start,
            "a function header needs '(' and ')': this line defines no function, its block is "
            "skipped, and calls of " +
                quoted(name) + " reach nothing");
  }
}

}  // namespace
}  // namespace luvex::lint::rules
