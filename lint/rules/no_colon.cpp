// no-colon: an if or while line, or a function header, without its final colon
#include <string>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
void check(const Facts& f, Findings& out);
}  // namespace

extern const Rule kNoColon;
const Rule kNoColon{
    "no-colon",
    {"an if or while line, or a function header, without its final colon",
     "An if or while line, or a function header, whose last character is not ':' (a "
     "comment after the colon counts as part of the line).",
     "Without the colon the line only evaluates its text and opens no block: the lines "
     "indented below it always run, in order, and a header defines no function.",
     R"(if x > 5
  print 'big')",
     R"(if x > 5:
  print 'big')",
     ""},
    &check};

namespace {

void check(const Facts& f, Findings& out) {
  pass_on_forms(f, out, "no-colon");
}

}  // namespace
}  // namespace luvex::lint::rules
