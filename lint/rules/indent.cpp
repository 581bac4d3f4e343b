// indent: a line whose indentation misleads: between a header and its block, or tabs shown at
// another width
#include <map>
#include <set>
#include <string>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
// Reports lines whose indentation looks different from what the language makes of it. check runs a
// Checker, which first finds the program's usual step and counts how the file's own lines are
// indented, then goes over the lines a second time to judge them. Each line is tested for
// misleading tabs first and, if that finds nothing, for a width between a block's header and its
// body. Lines pasted from a library shape the usual step but are not reported themselves.
void check(const Facts& f, Findings& out);
}  // namespace

extern const Rule kIndent;
const Rule kIndent{
    "indent",
    {"a line whose indentation misleads: between a header and its block, or tabs shown at another "
     "width",
     "A line whose width lies between an open block's header and its block, which it "
     "still belongs to (and the block's first line, when it went deeper than the "
     "program's step); a line whose tabs and blanks give it another width than an editor "
     "shows at tab stops of 8 or 4 (the language counts a tab as 4).",
     "Blocks follow the width the language counts, not the one an editor shows: the line "
     "belongs to a block it does not look part of.",
     R"(if x > 5:
    print 'big'
  print 'done')",
     R"(if x > 5:
    print 'big'
print 'done')",
     ""},
    &check};

namespace {

// Holds references to the facts and the output, so it must not outlive them; check uses it as a
// temporary for one run. The counters start at zero and are never reset, so a second run on the
// same object would count the lines twice.
class Checker {
 public:
  Checker(const Facts& facts, Findings& found) : f(facts), out(found) {}

  // The step by which most blocks are indented under their headers.
  int common_step() const {
    // Counts blocks by how much deeper their body is than their header. Headers without a deeper
    // body are left out, so the result is 0 when no block has one.
    std::map<int, std::size_t> steps;
    for (std::size_t h = 0; h < f.n; ++h) {
      if (!opens_block(f.stmts[h])) continue;
      int body = f.body_width(h);
      if (body > f.indent[h]) ++steps[body - f.indent[h]];
    }
    int best = 0;
    std::size_t most = 0;
    for (const auto& [step, count] : steps) {
      // The map goes from small to large and the test is strict, so a tie goes to the smaller
      // step: steps of 2, 4, 4 give 4, while 2 and 4 once each give 2.
      if (count > most) best = step, most = count;
    }
    return best;
  }

  void run() {
    int step = common_step();
    // Whether the file's own lines are indented with blanks or with tabs, for the most part.
    for (std::size_t q = 0; q < f.n; ++q) {
      std::string_view line = f.text(q);
      if (!is_code(f.stmts[q]) || trim(line).empty() || f.p.lines[q].from_library) continue;
      std::string_view lead = line.substr(0, line.size() - trim_left(line).size());
      // One tab anywhere in the lead makes it a tab line, so blank_widths_ holds only widths made
      // of blanks alone. This pass must end before check_tabs is first called, as that reads all
      // three totals.
      if (lead.find('\t') != std::string_view::npos) {
        ++tab_lines_;
      } else if (!lead.empty()) {
        ++blank_lines_;
        blank_widths_.insert(f.indent[q]);
      }
    }
    std::set<std::size_t> first_said;
    for (std::size_t q = 0; q < f.n; ++q) {
      if (!is_code(f.stmts[q]) || trim(f.text(q)).empty() || f.p.lines[q].from_library) continue;
      // A line already reported for its tabs gets no second finding about its width, which comes
      // from those same tabs.
      if (check_tabs(q)) continue;
      std::size_t h = f.parent[q];
      if (h == kNone || f.explained[q]) continue;
      int body = f.body_width(h);
      // Keeps only widths strictly between header and body. With a header at 0 and a body at 4, a
      // line at 2 is reported; one at 4 is a normal line of the block. A negative body width means
      // there is nothing to compare with.
      if (body < 0 || f.indent[q] >= body || f.indent[q] <= f.indent[h]) continue;
      std::string head = quoted(trim(f.text(h)));
      std::string what = f.stmts[h].form == Form::If ? ", so it runs only when that condition holds"
                         : f.stmts[h].form == Form::While
                             ? ", so it runs with every run of that loop"
                             : ", in that function's body";
      out.add(stage_order(Stage::Indentation), q, 0,
              "this line is indented " + std::to_string(f.indent[q]) + ", between " + head +
                  " at " + f.where(h) + " (" + std::to_string(f.indent[h]) + ") and its block (" +
                  std::to_string(body) + "): it is still part of that block" + what +
                  "; indent it " + std::to_string(body) + " to stay in the block, or " +
                  std::to_string(f.indent[h]) + " to leave it");
      // The block's first line went deeper than the program's step, and this one did not.
      if (f.indent[q] - f.indent[h] != step || body - f.indent[h] == step) continue;
      // Say the usual step is 2, the header is at 0, the body at 4 and this line at 2: this line
      // follows the step and the body does not, so the block's first line is named as well. The
      // search passes over comments and blank lines to find the one that set the width.
      std::size_t first = h + 1;
      while (first < f.block_end[h] && (!is_code(f.stmts[first]) || trim(f.text(first)).empty()))
        ++first;
      // Several lines can fall short of the same block, so the set keeps its first line from being
      // reported more than once.
      if (first >= f.block_end[h] || !first_said.insert(first).second) continue;
      out.add(stage_order(Stage::Indentation), first, 0,
              "this line is indented " + std::to_string(body) + ", " +
                  std::to_string(body - f.indent[h]) + " deeper than " + head +
                  ", where the other blocks of the program are " + std::to_string(step) +
                  " deeper: it sets the block's width to " + std::to_string(body) + ", and " +
                  f.where(q) + ", at " + std::to_string(f.indent[q]) +
                  ", matches no open block; indent this line " +
                  std::to_string(f.indent[h] + step));
    }
  }

  // A line whose blanks and tabs show another width than the language counts.
  bool check_tabs(std::size_t q) {
    std::string_view line = f.text(q);
    bool tab = false, blank = false;
    // Two columns are kept side by side, one for tab stops every 4 and one for every 8. A tab
    // jumps to the next stop instead of adding a fixed amount: after 2 blanks it leads to 4 and to
    // 8, while the language counts 2 + 4 = 6.
    int at4 = 0, at8 = 0;
    for (char c : line) {
      if (c == ' ') {
        blank = true;
        ++at4;
        ++at8;
      } else if (c == '\t') {
        tab = true;
        at4 = (at4 / 4 + 1) * 4;
        at8 = (at8 / 8 + 1) * 8;
      } else {
        break;
      }
    }
    int width = f.indent[q];
    // A tab among lines of blanks misleads where it looks like a width those lines use.
    if (tab && !blank && width != at8 && blank_lines_ >= tab_lines_ && blank_widths_.count(at8)) {
      // For example, a single tab counts as 4 but shows at 8, and is reported if some line of the
      // file is indented with 8 blanks. Without such a line it would not seem to line up with
      // anything.
      out.add(
          stage_order(Stage::Indentation), q, 0,
          "this line is indented with tabs, which the language counts as 4 blanks each (width " +
              std::to_string(width) +
              "), while the other lines of the file are indented with blanks: an editor with "
              "tab stops every 8 shows it at " +
              std::to_string(at8) +
              ", and the blocks follow the width; indent it with blanks like the rest");
      return true;
    }
    // Mixed indentation is left alone when both tab stops show the counted width, as with 4 blanks
    // and a tab: 8 in all three counts.
    if (!tab || !blank || (width == at4 && width == at8)) return false;
    // The 8-column view is named whenever it differs; the 4-column one serves only when the width
    // at 8 happens to agree. The choice of "8" or "4" in the message repeats this test and has to
    // stay in step with it.
    int shown = width != at8 ? at8 : at4;
    out.add(stage_order(Stage::Indentation), q, 0,
            "this line's indentation mixes tabs and blanks: the language counts every tab as 4 "
            "blanks, so its width is " +
                std::to_string(width) + ", but an editor with tab stops every " +
                (width != at8 ? "8" : "4") + " shows it at " + std::to_string(shown) +
                ", and the blocks follow the width; indent with blanks only, or with tabs only");
    return true;
  }

 private:
  const Facts& f;
  Findings& out;
  std::size_t blank_lines_ = 0, tab_lines_ = 0;  // the file's lines indented with each
  std::set<int> blank_widths_;                   // the widths of its lines of blanks
};

void check(const Facts& f, Findings& out) {
  Checker(f, out).run();
}

}  // namespace
}  // namespace luvex::lint::rules
