// some-paths: a name read where only ifs whose conditions may all fail gave it a value
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
void check(const Facts& f, Findings& out);
}  // namespace

extern const Rule kSomePaths;
const Rule kSomePaths{
    "some-paths",
    {"a name read where only ifs whose conditions may all fail gave it a value",
     "A name read where it has a value only if one of the if blocks before it ran, when "
     "none of their conditions may hold (ifs of opposite conditions, such as x > 5 and x "
     "<= 5, cover every case). Inside a loop only two or more such ifs are reported, and "
     "not when the loop's own block assigns the name: a round where none ran keeps an "
     "earlier round's value.",
     "When none of the ifs ran the name has no value and reads as null.",
     R"(if x > 5:
  size = 'big'
print size)",
     R"(size = 'small'
if x > 5:
  size = 'big'
print size)",
     ""},
    &check};

namespace {

class Checker {
 public:
  Checker(const Facts& facts, Findings& found) : f(facts), out(found) {}

  // What one block knows of its names: the line from which each is sure to hold a value, and
  // the first if that assigns a name on some paths only (for the blocks nested in it, which run
  // only where their header runs, such a name counts as given).
  struct BlockFlow {
    std::unordered_map<std::string, std::size_t> since;
    std::unordered_map<std::string, std::size_t> maybe_from;
  };

  // Each block is read in order with the names that are sure to hold a value there; a name that
  // only ifs whose conditions may all fail assign is reported where the same block reads it.
  void run() {
    std::vector<std::size_t> blocks{kNone};
    for (std::size_t j = 0; j < f.n; ++j) {
      if (!f.holds_if[j]) continue;
      if (f.stmts[j].form == Form::If || f.stmts[j].form == Form::While) blocks.push_back(j);
      if (f.stmts[j].form == Form::FuncDef && f.first_func_line.count(j)) blocks.push_back(j);
    }
    for (std::size_t h : blocks) {
      // Deeply nested programs of thousands of blocks stop being followed after a fixed amount
      // of work: what was found stands, nothing more is reported.
      if (flow_steps_ > kMaxFlowSteps) return;
      std::size_t fn = kNone;
      BlockFlow& flow = flows_[h];
      if (h != kNone && f.stmts[h].form == Form::FuncDef) {
        fn = h;
        if (const Function* fun = f.function_at(h)) {
          for (const std::string& param : fun->params) flow.since.emplace(param, h);
        }
      } else if (h != kNone) {
        fn = f.function_of(h);
        if (in_skipped_body(h)) continue;
      }
      walk(h, fn, flow, innermost_loop(h));
    }
  }

  // True when `name` holds a value on entering the block of header `h` (nested in `block`):
  // the enclosing blocks are asked in turn, each for the point where the inner one begins.
  bool given_at(std::size_t block, std::size_t h, const std::string& name) const {
    for (;;) {
      ++flow_steps_;
      auto it = flows_.find(block);
      if (it == flows_.end()) return false;
      auto s = it->second.since.find(name);
      if (s != it->second.since.end() && s->second < h) return true;
      auto m = it->second.maybe_from.find(name);
      if (m != it->second.maybe_from.end() && m->second < h) return true;
      if (block == kNone || f.stmts[block].form == Form::FuncDef) return false;
      h = block;
      block = f.parent[block];
    }
  }

  // The innermost loop whose block holds the block of h (or is it), within its function; kNone.
  std::size_t innermost_loop(std::size_t h) const {
    for (std::size_t a = h; a != kNone; a = f.parent[a]) {
      ++flow_steps_;
      if (f.stmts[a].form == Form::While) return a;
      if (f.stmts[a].form == Form::FuncDef) return kNone;
    }
    return kNone;
  }

  // True when a line of the loop's own block assigns the name, whatever the ifs do: from the
  // second round on it holds that value.
  bool loop_assigns(std::size_t loop, const std::string& name) const {
    auto it = f.assignments.find(name);
    if (it == f.assignments.end()) return false;
    for (std::size_t a : it->second) {
      if (a > loop && a < f.block_end[loop] && f.parent[a] == loop) return true;
    }
    return false;
  }

  // True inside the block of a function header that registers nothing: it never runs.
  bool in_skipped_body(std::size_t h) const {
    for (std::size_t a = f.parent[h]; a != kNone; a = f.parent[a]) {
      ++flow_steps_;
      if (f.stmts[a].form == Form::FuncDef) return f.first_func_line.count(a) == 0;
    }
    return false;
  }

  // Inside a loop a name that the ifs did not assign this round may still hold an earlier
  // round's value: there only two or more ifs that may all fail are reported, for the rounds
  // where none has run yet, and not when the loop's own block assigns the name.
  void walk(std::size_t h, std::size_t fn, BlockFlow& flow, std::size_t loop) {
    auto sure = [&](const std::string& name) {
      if (flow.since.count(name)) return true;
      if (is_predefined(name)) return true;
      return h != kNone && f.stmts[h].form != Form::FuncDef && given_at(f.parent[h], h, name);
    };
    std::map<std::string, std::vector<std::size_t>> maybe;  // name -> the ifs that assign it
    std::set<std::string> said;
    std::size_t from = h == kNone ? 0 : h + 1;
    std::size_t to = h == kNone ? f.n : f.block_end[h];
    for (std::size_t j = from; j < to; ++j) {
      // The block's own lines: a nested block is stepped over whole.
      if (f.parent[j] != h) {
        if (opens_block(f.stmts[j]) && f.block_end[j] > j + 1) j = f.block_end[j] - 1;
        continue;
      }
      const Statement& st = f.stmts[j];
      if (!is_code(st)) continue;
      ++flow_steps_;
      if (st.has_expr && !f.explained[j]) {
        for (const NameUse& use : f.readings[j].names) {
          auto m = maybe.find(use.name);
          if (m == maybe.end() || sure(use.name) || !said.insert(use.name).second) continue;
          if (fn != kNone && assigned_outside(use.name, fn)) continue;
          if (loop != kNone && (m->second.size() < 2 || loop_assigns(loop, use.name))) continue;
          report_some_paths(j, use, m->second, loop);
        }
      }
      if (st.form == Form::Assign) flow.since.try_emplace(f.target_of(j), j);
      if (st.form != Form::If && st.form != Form::While) continue;
      if (flow_steps_ > kMaxFlowSteps) return;
      std::optional<bool> known = f.known_condition(j);
      std::set<std::string> names = f.assigned_in(j, flow_steps_);
      if (known && !*known) continue;
      if (st.form == Form::While || known) {
        for (const std::string& name : names) flow.since.try_emplace(name, j);
        continue;
      }
      std::string_view cond = f.span_text(j, st.expr);
      for (const std::string& name : names) {
        if (sure(name)) continue;
        flow.maybe_from.try_emplace(name, j);
        std::vector<std::size_t>& ifs = maybe[name];
        bool covered = ifs.size() >= 2;  // three or more cases: taken as all of them
        for (std::size_t other : ifs) {
          covered = covered || f.complementary(f.span_text(other, f.stmts[other].expr), cond);
        }
        ifs.push_back(j);
        if (covered) flow.since.try_emplace(name, j);
      }
    }
  }

  bool assigned_outside(const std::string& name, std::size_t fn) const {
    auto it = f.assignments.find(name);
    if (it == f.assignments.end()) return false;
    for (std::size_t a : it->second) {
      if (a <= fn || a >= f.block_end[fn]) return true;
    }
    return false;
  }

  void report_some_paths(std::size_t j, const NameUse& use, const std::vector<std::size_t>& ifs,
                         std::size_t loop) {
    std::string lines;
    for (std::size_t k = 0; k < ifs.size(); ++k) {
      if (k > 0) lines += k + 1 == ifs.size() ? " and " : ", ";
      lines += f.where(ifs[k]);
    }
    std::string which = ifs.size() == 1 ? "the if at " + lines + ", whose condition may not hold"
                                        : "the ifs at " + lines + ", whose conditions may all fail";
    std::string then = loop == kNone ? ": then it has no value here and reads as null"
                                     : ": in a round where none has run it keeps an earlier "
                                       "round's value, or reads as null while none ever ran";
    out.add(stage_order(Stage::Paths), j, use.at,
            quoted(use.name) + " is assigned only inside " + which + then +
                "; give it a value before the " + (ifs.size() == 1 ? "if" : "ifs") + " (" +
                use.name +
                " = ...), or cover the other "
                "case with an if of the opposite condition");
  }

 private:
  const Facts& f;
  Findings& out;
  std::unordered_map<std::size_t, BlockFlow> flows_;  // block header (kNone: the top) -> flow
  mutable std::size_t flow_steps_ = 0;  // work done following the blocks, toward kMaxFlowSteps
};

void check(const Facts& f, Findings& out) {
  Checker(f, out).run();
}

}  // namespace
}  // namespace luvex::lint::rules
