// shadowed-function: a function that a built-in of the same name hides
#include <string>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
void check(const Facts& f, Findings& out);
}  // namespace

// The extern declaration makes the const visible to the linker, so that the rule table can point
// to it.
extern const Rule kShadowedFunction;
const Rule kShadowedFunction{
    "shadowed-function",
    {"a function that a built-in of the same name hides",
     "A function whose name is a built-in's: a call that gives the built-in's minimum of "
     "arguments reaches the built-in.",
     "Only calls with fewer arguments than the built-in needs reach the function, and a "
     "built-in that needs none hides it from every call.",
     R"(func abs(x):
  return x
print abs(-3))",
     R"(func magnitude(x):
  return x
print magnitude(-3))",
     ""},
    &check};

namespace {

void check(const Facts& f, Findings& out) {
  for (std::size_t k = 0; k < f.funcs.size(); ++k) {
    const Function& fn = f.funcs[k];
    // When several functions share a name only the first one is reported, so a repeated definition
    // adds no second finding.
    if (f.first_func.at(fn.name) != k) continue;
    const Builtin* row = f.builtin_named(fn.name);
    if (row == nullptr) continue;
    // A minimum of 0 is met by any call, so the function is wholly hidden. With a minimum of 2, a
    // call with one argument still reaches the function and a call with two reaches the built-in;
    // that case has its own message below.
    if (row->min_args == 0) {
      out.add(stage_order(Stage::Capacity, 1), fn.line, f.header_names[k],
              "the built-in " + quoted(fn.name) +
                  " takes any number of arguments, so no call ever reaches this function");
    } else {
      out.add(stage_order(Stage::Capacity, 1), fn.line, f.header_names[k],
              "calls of " + quoted(fn.name) + " with " + std::to_string(row->min_args) +
                  " or more arguments reach the built-in; only calls with fewer reach this "
                  "function");
    }
  }
}

}  // namespace
}  // namespace luvex::lint::rules
