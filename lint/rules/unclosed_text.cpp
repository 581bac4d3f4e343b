// unclosed-text: a text opened with one quote and closed with the other, or never closed
#include <string>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
void check(const Facts& f, Findings& out);
}  // namespace

extern const Rule kUnclosedText;
const Rule kUnclosedText{
    "unclosed-text",
    {"a text opened with one quote and closed with the other, or never closed",
     "A string literal that reaches the end of the line, or one opened with one quote "
     "that holds the other quote just before a ',' or ')'.",
     "A text ends only at the quote it opens with: it takes in the rest of the line, and "
     "the calls and names there are never read.",
     R"(print 'tone at" + hz)", R"(print 'tone at ' + hz)", ""},
    &check};

namespace {

void check(const Facts& f, Findings& out) {
  pass_on_forms(f, out, "unclosed-text");
}

}  // namespace
}  // namespace luvex::lint::rules
