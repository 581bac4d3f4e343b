// The lint's stages: the facts of the program, then every rule of the table over them, then the
// findings in the order of their lines.
#include "lint/checks.h"

#include <algorithm>
#include <unordered_map>

#include "lint/facts.h"
#include "lint/rules/rule.h"

namespace luvex::lint {

std::vector<Diagnostic> lint_program(const Program& program) {
  Facts facts(program);
  std::vector<Finding> all;
  for (const Rule* rule : rule_table()) {
    Findings out(rule->id);
    rule->check(facts, out);
    std::move(out.list().begin(), out.list().end(), std::back_inserter(all));
  }
  // Each line's findings in the order the stages and steps make them; past 64 on a line the
  // later ones are dropped (the bracket count and the lines past the limit are not counted).
  std::stable_sort(all.begin(), all.end(), [](const Finding& a, const Finding& b) {
    return a.line != b.line ? a.line < b.line : a.order < b.order;
  });
  std::vector<std::size_t> count(facts.total + 1, 0);
  std::erase_if(all, [&count](const Finding& f) {
    if (f.line >= count.size()) count.resize(f.line + 1, 0);
    return f.capped && ++count[f.line] > kMaxReportsPerLine;
  });
  std::stable_sort(all.begin(), all.end(), [](const Finding& a, const Finding& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  // A library imported twice reports each of its mistakes once.
  std::vector<Diagnostic> result;
  result.reserve(all.size());
  std::unordered_map<std::size_t, std::size_t> first;  // hash -> the last report with it
  std::vector<std::size_t> earlier;                    // report -> the one before with its hash
  first.reserve(all.size());
  earlier.reserve(all.size());
  for (Finding& e : all) {
    const SourceLine& sl = program.lines[e.line];
    std::size_t key = std::hash<std::string>{}(e.message) ^
                      (std::hash<std::string_view>{}(e.check) * 31) ^
                      ((sl.file * 1000003 + sl.line) * 8191 + e.column);
    auto [it, fresh] = first.try_emplace(key, kNone);
    bool repeated = false;
    for (std::size_t k = it->second; k != kNone && !repeated; k = earlier[k]) {
      const Diagnostic& d = result[k];
      repeated = d.line == sl.line && d.column == e.column + 1 && d.check == e.check &&
                 d.message == e.message && d.file == program.files[sl.file];
    }
    if (repeated) continue;
    earlier.push_back(it->second);
    it->second = result.size();
    result.push_back(Diagnostic{program.files[sl.file], sl.line, e.column + 1, std::string(e.check),
                                std::move(e.message), std::move(e.fix)});
  }
  return result;
}

}  // namespace luvex::lint
