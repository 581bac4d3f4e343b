// unbalanced: an unmatched bracket, as luvex check counts them
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
void check(const Facts& f, Findings& out);
}  // namespace

extern const Rule kUnbalanced;
const Rule kUnbalanced{
    "unbalanced",
    {"an unmatched bracket, as luvex check counts them",
     "A bracket that closes none opened before it, or one opened and never closed, at the "
     "line where it stands, counted over the whole program text as luvex check and luvex "
     "build count them: inside strings and comments too.",
     "luvex check and luvex build reject the program, though luvex run runs it.",
     R"(print 'a smile :)')", R"(print 'a smile')", ""},
    &check};

namespace {

class Checker {
 public:
  Checker(const Facts& facts, Findings& found) : f(facts), out(found) {}

  // The bracket count of `luvex check` and `luvex build`, over the whole program text with its
  // strings and comments.
  void run() {
    // The open brackets of a kind as runs on one line each: a line of a million "(" is one run.
    // The ones that stay open in a run are its first ones, so its column is the first of them.
    struct Run {
      std::size_t line, column, count;
    };
    std::vector<Run> open[3];
    const std::string_view openers = "([{", closers = ")]}";
    for (std::size_t i = 0; i < f.total; ++i) {
      std::string_view line = f.p.lines[i].text;
      for (std::size_t c = 0; c < line.size(); ++c) {
        std::size_t k = openers.find(line[c]);
        if (k != std::string_view::npos) {
          if (!open[k].empty() && open[k].back().line == i) {
            ++open[k].back().count;
          } else {
            open[k].push_back(Run{i, c, 1});
          }
          continue;
        }
        k = closers.find(line[c]);
        if (k == std::string_view::npos) continue;
        if (open[k].empty()) {
          if (bracket_lines_.count(i) == 0) {
            bracket_report(
                i, c, quoted(std::string(1, closers[k])) + " closes no bracket opened before it");
          }
        } else if (--open[k].back().count == 0) {
          open[k].pop_back();
        }
      }
    }
    for (std::size_t k = 0; k < 3; ++k) {
      for (const Run& o : open[k]) {
        bracket_report(o.line, o.column,
                       quoted(std::string(1, openers[k])) + " opened here is never closed");
      }
    }
  }

  // One report a line: the first unmatched bracket on it.
  void bracket_report(std::size_t i, std::size_t column, const std::string& what) {
    if (!bracket_lines_.insert(i).second) return;
    std::string_view s = trim(f.p.lines[i].text);
    std::string where = !s.empty() && s[0] == '#' ? " (brackets in comments count too)" : "";
    if (where.empty()) {
      std::string_view line = f.p.lines[i].text;
      char quote = 0;
      for (std::size_t c = 0; c < column; ++c) {
        if (quote == 0 && (line[c] == '\'' || line[c] == '"'))
          quote = line[c];
        else if (quote != 0 && line[c] == '\\')
          ++c;
        else if (quote != 0 && line[c] == quote)
          quote = 0;
      }
      if (quote != 0) where = " (brackets inside strings count too)";
    }
    // Lines past the 8,192nd are not run but are counted.
    out.add(stage_order(Stage::Brackets), i, column,
            what + where + ": 'luvex check' and 'luvex build' reject the program")
        .capped = false;
  }

 private:
  const Facts& f;
  Findings& out;
  std::set<std::size_t> bracket_lines_;
};

void check(const Facts& f, Findings& out) {
  Checker(f, out).run();
}

}  // namespace
}  // namespace luvex::lint::rules
