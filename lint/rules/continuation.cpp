// continuation: an indented line after one that leaves a parenthesis open
#include <string>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
// Leaves the whole work to pass_on_forms, which gets the facts, the output and the name of the
// check, so there is no search for open parentheses here.
void check(const Facts& f, Findings& out);
}  // namespace

extern const Rule kContinuation;
const Rule kContinuation{
    "continuation",
    {"an indented line after one that leaves a parenthesis open",
     "An indented line that follows a line leaving a parenthesis open, outside a block "
     "header.",
     "A statement ends with its line: the line above stops where its text ends, and the "
     "indented line is a statement of its own, run in order.",
     R"(total = min(3,
    4)
print total)",
     R"(total = min(3, 4)
print total)",
     ""},
    &check};

namespace {

void check(const Facts& f, Findings& out) {
  // The name is typed here apart from the one in the table, so a rename has to touch both.
  pass_on_forms(f, out, "continuation");
}

}  // namespace
}  // namespace luvex::lint::rules
