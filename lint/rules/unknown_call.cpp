// unknown-call: a call that matches no built-in and no function
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
// Reports calls that match neither a built-in nor a function, and tries to say why. A header of
// that name inside another function's body is the first explanation; failing that, the closest
// known name is proposed, together with a fix that renames the call.
void check(const Facts& f, Findings& out);
}  // namespace

extern const Rule kUnknownCall;
const Rule kUnknownCall{
    "unknown-call",
    {"a call that matches no built-in and no function",
     "A call whose name is no built-in and no function of the program, with the closest "
     "name when there is one, or a note when the function's header stands inside another "
     "function's body.",
     "The call yields null (its arguments are still evaluated), and nothing says so: a "
     "misspelt writer writes no file.",
     R"(ok = wendrel.write_wave('a.wav', 1, 220, 0, 0, 1, 44100, 1))",
     R"(ok = wendrel.write_wav('a.wav', 1, 220, 0, 0, 1, 44100, 1))",
     "The name becomes the closest name of a built-in or function."},
    &check};

namespace {

// Every call that the checks of calls look at, with where it goes.
template <class F>
void each_call(const Facts& f, F&& visit) {
  for (std::size_t i = 0; i < f.n; ++i) {
    if (!f.checks_line(i) || !f.stmts[i].has_expr || f.unclosed[i]) continue;
    // The call's number k also goes into the report's order, so calls on one line keep their
    // sequence.
    const std::vector<CallUse>& calls = f.readings[i].calls;
    for (std::size_t k = 0; k < calls.size(); ++k)
      visit(i, static_cast<std::uint32_t>(k), calls[k], f.call_fates[i][k]);
  }
}

void check(const Facts& f, Findings& out) {
  each_call(f, [&](std::size_t i, std::uint32_t k, const CallUse& call, const CallFate& fate) {
    // A known built-in with too few arguments has a fate of its own, TooFew, and does not get
    // here.
    if (fate.kind != CallFate::Unknown) return;
    std::string message = "no built-in or function is named " + quoted(call.name) +
                          ": the call yields null (its arguments are still evaluated)";
    std::optional<Fix> fix;
    // The table maps the name of a nested header to the index in funcs of the function around it.
    auto inner = f.nested.find(call.name);
    std::string guess = f.call_suggestion(call.name);
    // The nested header goes before any guess and carries no fix: the name is already spelt as in
    // its header, and renaming the call would not make that header define a function.
    if (inner != f.nested.end()) {
      message += "; the header of " + quoted(call.name) + " stands inside the body of " +
                 quoted(f.funcs[inner->second].name) +
                 ", and headers inside a function body never define a function";
    } else if (!guess.empty()) {
      message += "; did you mean " + quoted(guess) + "?";
      // The name in the message and the one in the fix must stay the same guess: for
      // wendrel.write_wave, both are the closest name, such as wendrel.write_wav.
      fix = rename_fix(f.text(i), call.at, guess);
    }
    out.add(line_order(Step::Call, k, 7), i, call.at, message, fix);
  });
}

}  // namespace
}  // namespace luvex::lint::rules
