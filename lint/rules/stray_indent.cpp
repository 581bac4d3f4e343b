// stray-indent: indented lines under a line that opens no block
#include <optional>
#include <string>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
void check(const Facts& f, Findings& out);
}  // namespace

extern const Rule kStrayIndent;
const Rule kStrayIndent{
    "stray-indent",
    {"indented lines under a line that opens no block",
     "A line indented deeper than the line of code before it, when that line is no if, "
     "while or function header.",
     "Indentation alone opens no block: the line runs in order like the lines around it, "
     "whatever the line above it says.",
     R"(x = 1
  print x)",
     R"(x = 1
print x)",
     ""},
    &check};

namespace {

// The lines of code in order, each with the line of code before it.
template <class F>
void each_code_line(const Facts& f, F&& visit) {
  // Empty until the first line of code is seen, so that line is never visited: it has nothing
  // before it to compare with.
  std::optional<std::size_t> prev;
  for (std::size_t q = 0; q < f.n; ++q) {
    // Skipped lines do not become prev, so a comment or blank line between two lines of code does
    // not hide a jump in indentation.
    if (!is_code(f.stmts[q]) || trim(f.text(q)).empty()) continue;
    if (prev) visit(*prev, q);
    prev = q;
  }
}

void check(const Facts& f, Findings& out) {
  each_code_line(f, [&](std::size_t p, std::size_t q) {
    // The comparison is with the line just before, not with the enclosing block: of several stray
    // lines at the same depth only the first is reported, as the next one is no deeper than its
    // neighbour.
    if (f.after_return(p, q) || f.indent[q] <= f.indent[p]) return;
    if (opens_block(f.stmts[p]) || f.explained[p] || f.explained[q]) return;
    out.add(stage_order(Stage::Blocks, 2), q, static_cast<std::size_t>(f.stmts[q].start),
            "this line is indented under " + quoted(trim(f.text(p))) +
                ", which opens no block: it runs in order like the lines around it");
  });
}

}  // namespace
}  // namespace luvex::lint::rules
