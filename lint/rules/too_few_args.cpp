// too-few-args: a call with fewer arguments than the built-in needs or the function has parameters
#include <cstdint>
#include <string>
#include <vector>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
// Reports calls that pass too few arguments, going by the fate already worked out for each call.
// The walker hands every eligible call to the check along with its fate. From there a built-in
// below its minimum and a user function with unfilled parameters take separate branches, and other
// fates pass silently.
void check(const Facts& f, Findings& out);
}  // namespace

// A const at namespace scope has internal linkage unless it is declared extern first; this line
// lets other files link to the rule.
extern const Rule kTooFewArgs;
const Rule kTooFewArgs{
    "too-few-args",
    {"a call with fewer arguments than the built-in needs or the function has parameters",
     "A built-in given fewer arguments than it needs (the call then reaches nothing), or "
     "a function given fewer arguments than it has parameters.",
     "Below its minimum a call is no built-in at all: it reaches nothing and yields null. "
     "A function's missing parameters are null in its body.",
     R"(ok = wendrel.write_wav('a.wav', 1, 220, 0, 0, 1, 44100))",
     R"(ok = wendrel.write_wav('a.wav', 1, 220, 0, 0, 1, 44100, 1))", ""},
    &check};

namespace {

// Every call that the checks of calls look at, with where it goes.
template <class F>
void each_call(const Facts& f, F&& visit) {
  for (std::size_t i = 0; i < f.n; ++i) {
    // A line with an unclosed text is skipped as a whole, so no argument count is taken from it.
    if (!f.checks_line(i) || !f.stmts[i].has_expr || f.unclosed[i]) continue;
    const std::vector<CallUse>& calls = f.readings[i].calls;
    for (std::size_t k = 0; k < calls.size(); ++k)
      visit(i, static_cast<std::uint32_t>(k), calls[k], f.call_fates[i][k]);
  }
}

void check(const Facts& f, Findings& out) {
  each_call(f, [&](std::size_t i, std::uint32_t k, const CallUse& call, const CallFate& fate) {
    std::size_t nargs = call.args.size();
    if (fate.kind == CallFate::TooFew) {
      out.add(line_order(Step::Call, k, 6), i, call.at,
              quoted(call.name) + " needs at least " +
                  count_word(fate.row->min_args, "argument", "arguments") +
                  " and this call gives " + std::to_string(nargs) +
                  ": it is not the built-in, reaches nothing and yields null");
      return;
    }
    if (fate.kind != CallFate::UserFunction) return;
    const Function* fn = fate.fn;
    std::size_t wanted = 0;
    // Parameters with an empty name are not counted, so they never make a call look short.
    for (const std::string& param : fn->params) wanted += param.empty() ? 0 : 1;
    if (nargs >= wanted) return;
    std::string missing;
    // Arguments fill parameters by position, so the missing ones start at index nargs. For
    // parameters a, b, c and one argument, wanted is 3 and missing becomes "b, c", worded with
    // "are"; with two arguments it is "c", with "is".
    for (std::size_t p = nargs; p < fn->params.size(); ++p) {
      if (fn->params[p].empty()) continue;
      if (!missing.empty()) missing += ", ";
      missing += fn->params[p];
    }
    out.add(line_order(Step::Call, k, 6), i, call.at,
            quoted(call.name) + " has " + count_word(wanted, "parameter", "parameters") +
                " and this call gives " + std::to_string(nargs) + ": " + missing +
                (nargs + 1 == wanted ? " is" : " are") + " null in its body");
  });
}

}  // namespace
}  // namespace luvex::lint::rules
