// top-level-return: a return outside a function used to leave a loop
#include <optional>
#include <string>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
// Finds returns at the top level that end the whole program from inside a loop while code still
// follows that loop. For each such return it climbs the chain of enclosing blocks to the outermost
// loop, asks whether that loop ends only by a return, and then looks for a line of main program
// code after it.
void check(const Facts& f, Findings& out);
}  // namespace

extern const Rule kTopLevelReturn;
const Rule kTopLevelReturn{
    "top-level-return",
    {"a return outside a function used to leave a loop",
     "A return outside a function, inside a loop that only it ends, with lines after the "
     "loop.",
     "Outside a function 'return' ends the whole program, not the loop: the lines after "
     "the loop never run.",
     R"(n = 0
while 1:
  n = n + 1
  if n > 3:
    return
print n)",
     R"(n = 0
running = true
while running:
  n = n + 1
  if n > 3:
    running = false
print n)",
     ""},
    &check};

namespace {

void check(const Facts& f, Findings& out) {
  for (std::size_t r = 0; r < f.n; ++r) {
    Form form = f.stmts[r].form;
    if ((form != Form::Return && form != Form::ReturnValue) || f.function_of(r) != kNone) continue;
    // A return with no parent stands in no block and so in no loop; those in library lines are
    // left alone.
    if (f.parent[r] == kNone || f.p.lines[r].from_library) continue;
    std::size_t loop = kNone;
    bool in_func = false;
    // The climb does not stop at the first loop: each While found further out replaces the last,
    // so loop ends as the outermost one. Code that follows an inner loop but is still inside the
    // outer one therefore does not count as code after the loop.
    for (std::size_t h = f.parent[r]; h != kNone; h = f.parent[h]) {
      if (f.stmts[h].form == Form::While) loop = h;
      in_func = in_func || f.stmts[h].form == Form::FuncDef;
    }
    if (loop == kNone || in_func || !f.ends_only_by_return(loop)) continue;
    std::optional<std::size_t> next;
    // block_end is the first line past the loop's block. Function headers and bodies are passed
    // over, as they do not run merely by being reached.
    for (std::size_t j = f.block_end[loop]; j < f.n && !next; ++j) {
      if (is_code(f.stmts[j]) && !trim(f.text(j)).empty() && f.stmts[j].form != Form::FuncDef &&
          f.function_of(j) == kNone) {
        next = j;
      }
    }
    // With nothing to run after the loop, ending the program and leaving the loop come to the
    // same, so there is no report.
    if (!next) continue;
    out.add(stage_order(Stage::Returns), r, f.stmts[r].start,
            "outside a function 'return' ends the whole program, not the loop: the lines after "
            "the loop (from " +
                f.where(*next) +
                ") never run; to leave the loop, set a flag that its condition tests "
                "(while running: ... running = false)");
  }
}

}  // namespace
}  // namespace luvex::lint::rules
