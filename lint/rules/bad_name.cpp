// bad-name: an assignment or function whose name no expression can read back
#include <string>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
void check(const Facts& f, Findings& out);
}  // namespace

extern const Rule kBadName;
const Rule kBadName{
    "bad-name",
    {"an assignment or function whose name no expression can read back",
     "An assignment or a function header whose name holds blanks, brackets or other "
     "characters that no expression reads as one name, or that starts with 'not' or is a "
     "literal such as true.",
     "The value is stored, or the function registered, under a name that nothing can "
     "reach: reads of the intended name give null.",
     R"(top score = 10
print top score)",
     R"(top_score = 10
print top_score)",
     ""},
    &check};

namespace {

void check(const Facts& f, Findings& out) {
  for (std::size_t i = 0; i < f.n; ++i) {
    if (f.stmts[i].form != Form::FuncDef) continue;
    Header h = read_header(f.text(i));
    if (!h.registers || readable_name(h.name) || h.name.empty()) continue;
    out.add(line_order(Step::Header), i, h.name_at,
            "no call can reach a function named " + quoted(h.name) +
                ": a name is a letter or '_' followed by letters, digits, '_' and '.'");
  }
  pass_on_forms(f, out, "bad-name");
}

}  // namespace
}  // namespace luvex::lint::rules
