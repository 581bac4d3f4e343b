// no-such-statement: else, elif, for, end, break and the like, which the language does not have
#include <string>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
void check(const Facts& f, Findings& out);
}  // namespace

// Without this extern declaration the const would be local to this file, and the row for it in the
// rule table would not link.
extern const Rule kNoSuchStatement;
const Rule kNoSuchStatement{
    "no-such-statement",
    {"else, elif, for, end, break and the like, which the language does not have",
     "A line that starts with a word of another language's statements: else, elif, "
     "elseif, for, foreach, end, endif, endwhile, fi, done, break or continue, when no "
     "line assigns that name.",
     "The line reads an undefined name and does nothing, and the lines indented below it "
     "always run, in order: an else block runs whatever the if found.",
     R"(x = 7
if x > 5:
  print 'big'
else:
  print 'small')",
     R"(x = 7
if x > 5:
  print 'big'
if x <= 5:
  print 'small')",
     ""},
    &check};

namespace {

void check(const Facts& f, Findings& out) {
  // The detection happens in the forms stage; this only selects its findings by id. The text must
  // equal both the id above and the check field of those findings, or the rule silently reports
  // nothing.
  pass_on_forms(f, out, "no-such-statement");
}

}  // namespace
}  // namespace luvex::lint::rules
