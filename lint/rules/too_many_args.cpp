// too-many-args: a call with more arguments than it reads
#include <cstdint>
#include <string>
#include <vector>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
// Reports arguments that a call evaluates but ignores. Three cases are told apart: a call past the
// general argument limit, a built-in given more than its maximum, and a user function given more
// than it has parameters. The limit is tested first, and the other two cases are skipped for a
// call that exceeds it, so a call gets at most one report here.
void check(const Facts& f, Findings& out);
}  // namespace

extern const Rule kTooManyArgs;
const Rule kTooManyArgs{
    "too-many-args",
    {"a call with more arguments than it reads",
     "A call with more than 32 arguments; a function given more arguments than it has "
     "parameters; a built-in given more than it reads, such as sqrt(4, 5) or min(3, 1, "
     "2).",
     "The extra arguments are evaluated and ignored; past the 32nd their text is not even "
     "read as arguments but as part of the enclosing expression.",
     R"(print min(3, 1, 2))", R"(print min(3, min(1, 2)))", ""},
    &check};

namespace {

// Every call that the checks of calls look at, with where it goes.
template <class F>
void each_call(const Facts& f, F&& visit) {
  for (std::size_t i = 0; i < f.n; ++i) {
    if (!f.checks_line(i) || !f.stmts[i].has_expr || f.unclosed[i]) continue;
    // The fates are indexed by the same line and call number as the calls, so both lists must keep
    // the same order and length.
    const std::vector<CallUse>& calls = f.readings[i].calls;
    for (std::size_t k = 0; k < calls.size(); ++k)
      visit(i, static_cast<std::uint32_t>(k), calls[k], f.call_fates[i][k]);
  }
}

std::string more_args_hint(std::string_view name) {
  // Just these two get a hint, because nesting them gives the result over more values: min(a,
  // min(b, c)) is the least of three.
  if (name == "min" || name == "max") {
    return "; for more values nest the calls, as in " + std::string(name) + "(a, " +
           std::string(name) + "(b, c))";
  }
  return "";
}

void check(const Facts& f, Findings& out) {
  each_call(f, [&](std::size_t i, std::uint32_t k, const CallUse& call, const CallFate& fate) {
    // This test must come before the limit test, which looks at no fate and would otherwise report
    // a repeated call too.
    if (fate.kind == CallFate::Repeated) return;
    std::size_t nargs = call.args.size();
    // No return follows this report; the tests of more_args further down keep the same call from
    // being reported again.
    if (call.more_args) {
      out.add(line_order(Step::Call, k, 0), i, call.at,
              quoted(call.name) + " is given more than " + std::to_string(kMaxCallArgs) +
                  " arguments: only the first 32 are evaluated, and the text of the rest is "
                  "read as part of the enclosing expression");
    }
    if (fate.kind == CallFate::Builtin) {
      std::size_t most = row_of(*fate.row).max_args;
      if (!call.more_args && nargs > most) {
        // The report points at the first ignored argument, and nargs > most keeps that index in
        // range. For min(3, 1, 2) with a maximum of 2, it points at args[2], the 2, and says "the
        // last one is".
        out.add(line_order(Step::Call, k, 5), i, call.args[most].from,
                quoted(call.name) + " takes " + count_word(most, "argument", "arguments") +
                    " and this call gives " + std::to_string(nargs) + ": " +
                    (nargs - most == 1 ? "the last one is"
                                       : "the last " + std::to_string(nargs - most) + " are") +
                    " evaluated and ignored" + more_args_hint(fate.row->name));
      }
      return;
    }
    if (fate.kind != CallFate::UserFunction) return;
    const Function* fn = fate.fn;
    // Every entry of params counts here, named or not, since each takes up one argument position.
    // A function whose list has reached kMaxParams is never reported.
    if (nargs > fn->params.size() && !call.more_args && fn->params.size() < kMaxParams) {
      out.add(
          line_order(Step::Call, k, 5), i, call.args[fn->params.size()].from,
          quoted(call.name) + " has " + count_word(fn->params.size(), "parameter", "parameters") +
              " and this call gives " + std::to_string(nargs) + ": " +
              (nargs - fn->params.size() == 1
                   ? "the last argument is"
                   : "the last " + std::to_string(nargs - fn->params.size()) + " arguments are") +
              " evaluated and ignored");
    }
  });
}

}  // namespace
}  // namespace luvex::lint::rules
