// lost-assignment: an assignment in a function that the end of the call undoes
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
void check(const Facts& f, Findings& out);
}  // namespace

extern const Rule kLostAssignment;
const Rule kLostAssignment{
    "lost-assignment",
    {"an assignment in a function that the end of the call undoes",
     "An assignment inside a function to a variable that the function does not read or "
     "return and that a caller reads after the call.",
     "A function's body works on its caller's variables, and when the call ends they are "
     "put back as they were: the value is lost, and the caller reads the old one.",
     R"(total = 0
func add(x):
  total = total + x
add(5)
print total)",
     R"(total = 0
func add(x):
  return total + x
total = add(5)
print total)",
     ""},
    &check};

namespace {

class Checker {
 public:
  Checker(const Facts& facts, Findings& found) : f(facts), out(found) {}

  void run() {
    for (std::size_t k = 0; k < f.funcs.size(); ++k) {
      const Function& fn = f.funcs[k];
      if (f.first_func.at(fn.name) != k || f.p.lines[fn.line].from_library) continue;
      std::size_t end = f.block_end[fn.line];
      std::set<std::string> said;
      std::optional<std::unordered_set<std::string>> body_reads;
      for (std::size_t a = fn.line + 1; a < end; ++a) {
        if (f.stmts[a].form == Form::FuncDef) {
          a = f.block_end[a] - 1;
          continue;
        }
        if (f.stmts[a].form != Form::Assign) continue;
        std::string name = f.target_of(a);
        if (!readable_name(name) || said.count(name)) continue;
        if (std::find(fn.params.begin(), fn.params.end(), name) != fn.params.end()) continue;
        if (!body_reads) {
          // A function it calls sees its variables too: what those read, it uses.
          body_reads = read_in_body(fn.line);
          std::set<std::size_t> callees{fn.line};
          for (std::size_t j = fn.line + 1; j < end; ++j) {
            for (const CallUse& call : f.readings[j].calls) {
              const Function* callee = f.function_named(call.name);
              if (callee == nullptr || !callees.insert(callee->line).second) continue;
              std::unordered_set<std::string> more = read_in_body(callee->line);
              body_reads->insert(more.begin(), more.end());
            }
          }
        }
        if (body_reads->count(name)) continue;
        // "ok = fs.write_text(...)" keeps a call's result it does not need; an update of the
        // name ("count = count + 1") or a plain value ("done = true") is meant for the caller.
        const ExprReading& rhs = f.readings[a];
        bool updates = false;
        for (const NameUse& use : rhs.names) updates = updates || use.name == name;
        if (!updates && !rhs.calls.empty()) continue;
        std::optional<std::size_t> after = read_after_call(fn, name);
        if (!after) continue;
        said.insert(name);
        out.add(stage_order(Stage::Calls), a, f.stmts[a].target.from,
                quoted(name) + " is assigned in " + quoted(fn.name) +
                    ", but when a call ends the caller's variables are put back: this value is "
                    "lost, and " +
                    f.where(*after) + " reads " + quoted(name) +
                    " as it was before the call; return the value (return " + name +
                    ") and assign it where the function is called (" + name + " = " + fn.name +
                    "(...))");
      }
    }
  }

  // The names the body reads on a line other than one that assigns them.
  std::unordered_set<std::string> read_in_body(std::size_t header) const {
    std::unordered_set<std::string> names;
    for (std::size_t j = header + 1; j < f.block_end[header]; ++j) {
      if (!f.stmts[j].has_expr) continue;
      bool assigns = f.stmts[j].form == Form::Assign;
      for (const NameUse& use : f.readings[j].names) {
        if (!assigns || f.target_of(j) != use.name) names.insert(use.name);
      }
    }
    return names;
  }

  // A line of a caller that reads `name` after a call of fn, in the same body as the call,
  // before a line assigns it anew.
  std::optional<std::size_t> read_after_call(const Function& fn, const std::string& name) {
    auto [it, fresh] = reads_after_.try_emplace(fn.line);
    std::unordered_map<std::string, std::size_t>& first = it->second;
    if (fresh) {
      // The first call in each body; what each name meets first after it.
      std::map<std::size_t, std::size_t> first_call;  // body (kNone: the top level) -> line
      for (std::size_t c = 0; c < f.n; ++c) {
        if (c > fn.line && c < f.block_end[fn.line]) continue;
        for (const CallUse& call : f.readings[c].calls) {
          if (call.name == fn.name) first_call.try_emplace(f.function_of(c), c);
        }
      }
      for (const auto& [scope, c] : first_call) {
        std::size_t end = scope == kNone ? f.n : f.block_end[scope];
        // Inside a loop the lines before the call run after it too, from the next round on.
        std::size_t start = c + 1;
        for (std::size_t h = f.parent[c]; h != kNone && h != scope; h = f.parent[h]) {
          if (f.stmts[h].form == Form::While) start = h;
        }
        std::set<std::string> decided;
        for (std::size_t j = start; j < end; ++j) {
          if (j == c) continue;
          if (f.function_of(j) != scope) continue;
          for (const NameUse& use : f.readings[j].names) {
            if (decided.insert(use.name).second && !f.is_param(c, use.name))
              first.emplace(use.name, j);
          }
          if (f.stmts[j].form == Form::Assign) decided.insert(f.target_of(j));
        }
      }
    }
    auto found = first.find(name);
    if (found == first.end()) return std::nullopt;
    return found->second;
  }

 private:
  const Facts& f;
  Findings& out;
  // For each function header: the names its callers read after a call, with the line.
  std::unordered_map<std::size_t, std::unordered_map<std::string, std::size_t>> reads_after_;
};

void check(const Facts& f, Findings& out) {
  Checker(f, out).run();
}

}  // namespace
}  // namespace luvex::lint::rules
