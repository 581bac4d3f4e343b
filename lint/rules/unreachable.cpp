// unreachable: a line right after a return in the same block, which never runs
#include <optional>
#include <string>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
void check(const Facts& f, Findings& out);
}  // namespace

extern const Rule kUnreachable;
const Rule kUnreachable{
    "unreachable",
    {"a line right after a return in the same block, which never runs",
     "A line of code that follows a return without leaving the return's block.",
     "The return ends the function (or, outside a function, the program) before it: the "
     "line never runs.",
     R"(func half(x):
  return x / 2
  print 'halved')",
     R"(func half(x):
  print 'halved'
  return x / 2)",
     ""},
    &check};

namespace {

// The lines of code in order, each with the line of code before it.
template <class F>
void each_code_line(const Facts& f, F&& visit) {
  std::optional<std::size_t> prev;
  for (std::size_t q = 0; q < f.n; ++q) {
    if (!is_code(f.stmts[q]) || trim(f.text(q)).empty()) continue;
    if (prev) visit(*prev, q);
    prev = q;
  }
}

void check(const Facts& f, Findings& out) {
  each_code_line(f, [&](std::size_t prev, std::size_t q) {
    if (!f.after_return(prev, q)) return;
    bool in_function = false;
    for (const Function& fn : f.funcs) in_function |= fn.line < prev && prev < f.block_end[fn.line];
    out.add(stage_order(Stage::Blocks, 2), q, static_cast<std::size_t>(f.stmts[q].start),
            "this line never runs: the return at " + f.where(prev) + " ends the " +
                (in_function ? "function" : "program") + " before it");
  });
}

}  // namespace
}  // namespace luvex::lint::rules
