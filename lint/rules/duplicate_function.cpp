// duplicate-function: a second function of one name, which no call reaches
#include <string>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
// Finds functions whose name an earlier registered one already has, by comparing each index with
// that of the first function of the name. The finding sits on the later header and points back to
// the first.
void check(const Facts& f, Findings& out);
}  // namespace

extern const Rule kDuplicateFunction;
const Rule kDuplicateFunction{
    "duplicate-function",
    {"a second function of one name, which no call reaches",
     "A function header that registers a name an earlier registered function already has.",
     "Calls reach the first function of a name, never the second: its body never runs.",
     R"(func tone(hz):
  return hz
func tone(hz, gain):
  return hz * gain
print tone(440, 0.5))",
     R"(func tone(hz):
  return hz
func tone_at(hz, gain):
  return hz * gain
print tone_at(440, 0.5))",
     ""},
    &check};

namespace {

void check(const Facts& f, Findings& out) {
  for (std::size_t k = 0; k < f.funcs.size(); ++k) {
    // at() throws on a missing name, so first_func must hold every name in f.funcs. With two
    // functions named tone at 0 and 1, index 0 finds itself and is passed over, while 1 finds 0
    // and is reported; a third would point to 0 as well.
    std::size_t first = f.first_func.at(f.funcs[k].name);
    if (first == k) continue;
    out.add(stage_order(Stage::Functions, 1), f.funcs[k].line, f.header_names[k],
            "a function named " + quoted(f.funcs[k].name) + " is defined before, at " +
                f.where(f.funcs[first].line) + ": calls reach that one, never this one");
  }
}

}  // namespace
}  // namespace luvex::lint::rules
