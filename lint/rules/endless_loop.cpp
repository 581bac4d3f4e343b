// endless-loop: a while whose condition nothing in its block can change
#include <set>
#include <string>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
// Reports while loops whose condition stays as it is once it holds. check passes each while line
// with the reading of its condition to check_loop, which looks for reasons to stay silent: a call
// whose answer may vary, a return in the block, or an assignment to a name the condition reads.
// What remains is worded in one way for a constant condition and in another for one that reads
// variables.
void check(const Facts& f, Findings& out);
}  // namespace

extern const Rule kEndlessLoop;
const Rule kEndlessLoop{
    "endless-loop",
    {"a while whose condition nothing in its block can change",
     "A while whose condition reads no variable that its block assigns (or reads none and "
     "is always true), calls nothing that reads the outside world, and whose block holds "
     "no return.",
     "Once the condition holds it holds for good: the block runs 1,000,000 times and then "
     "the loop stops silently.",
     R"(i = 0
while i < 10:
  print i)",
     R"(i = 0
while i < 10:
  print i
  i = i + 1)",
     ""},
    &check};

namespace {

// A while whose condition can never change: once it holds, the block runs 1,000,000 times.
void check_loop(const Facts& f, Findings& out, std::size_t i, const ExprReading& cond) {
  for (const CallUse& call : cond.calls) {
    // The lookup goes by name and argument count. When no builtin fits, a function of the program
    // ends the check, since what it returns is not worked out here; a name that is neither is
    // passed over.
    const Builtin* row = f.builtin_for(call.name, call.args.size());
    if (row == nullptr) {
      if (f.function_named(call.name) != nullptr) return;
      continue;
    }
    // A condition that calls one of these depends on, or acts on, something outside the program's
    // variables, so an unchanged variable proves nothing about it.
    std::string_view name = row->name;
    if (name == "input" || name.starts_with("fs.") || name == "sleep" || name == "env.get" ||
        name.starts_with("wendrel.write") || name == "audio.write_groove_wav") {
      return;
    }
  }
  // Collects targets at every depth of the block, so an assignment under a nested if counts even
  // though it may not run. Targets are kept as written: count += 1 assigns 'count +' and so does
  // not count as a change of count.
  std::set<std::string> changed;
  for (std::size_t j = i + 1; j < f.block_end[i]; ++j) {
    const Statement& st = f.stmts[j];
    if (st.form == Form::Return || st.form == Form::ReturnValue) return;
    if (st.form == Form::Assign) {
      changed.insert(std::string(f.text(j).substr(st.target.from, st.target.to - st.target.from)));
    }
  }
  const Statement& st = f.stmts[i];
  std::string_view line = f.text(i);
  if (cond.names.empty()) {
    std::optional<Constant> c = constant_of(line.substr(st.expr.from, st.expr.to - st.expr.from));
    if (!c || !cond.calls.empty()) return;
    // Text is true when it is not empty, a number when it is not 0: a loop on 1 is reported, while
    // one on 0 never runs its block and is left alone.
    bool truth = c->kind == Constant::Text ? !c->text.empty() : c->number != 0;
    if (!truth) return;
    out.add(line_order(Step::Loop), i, st.expr.from,
            "the condition reads no variable and is always true, and the block holds no "
            "return: the block runs 1,000,000 times and then the loop stops silently");
    return;
  }
  std::string names;
  bool any_assigned = false;  // names no line assigns are reported as such
  for (const NameUse& use : cond.names) any_assigned |= f.assigned.count(use.name) > 0;
  if (!any_assigned) return;
  for (const NameUse& use : cond.names) {
    // One changed name is enough to drop the report, even when others were already collected.
    if (changed.count(use.name) > 0) return;
    // A condition such as i > 0 and i < 10 reads i twice but should list it once. Searching for
    // the quoted form keeps i from being found inside a longer name.
    if (names.find(quoted(use.name)) != std::string::npos) continue;
    if (!names.empty()) names += ", ";
    names += quoted(use.name);
  }
  out.add(line_order(Step::Loop), i, st.expr.from,
          "the block never assigns " + names +
              ", which the condition reads: once the condition holds, the block runs "
              "1,000,000 times and then the loop stops silently");
}

void check(const Facts& f, Findings& out) {
  for (std::size_t i = 0; i < f.n; ++i) {
    if (f.checks_line(i) && f.stmts[i].form == Form::While) check_loop(f, out, i, f.readings[i]);
  }
}

}  // namespace
}  // namespace luvex::lint::rules
