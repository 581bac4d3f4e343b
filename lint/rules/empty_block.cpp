// empty-block: a block header with nothing indented under it
#include <string>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
// Reports block headers that have no line of code in their block. check hands every line that
// opens a block to check_block, which leaves at the first real line it meets and otherwise words
// the message by the kind of header.
void check(const Facts& f, Findings& out);
}  // namespace

extern const Rule kEmptyBlock;
const Rule kEmptyBlock{
    "empty-block",
    {"a block header with nothing indented under it",
     "An if, a while or a function header with no line of code indented under it.",
     "Nothing depends on the if's condition, a while whose condition holds is evaluated "
     "again up to 1,000,000 times, and calls of the function yield null.",
     R"(if x > 5:
print 'big')",
     R"(if x > 5:
  print 'big')",
     ""},
    &check};

namespace {

void check_block(const Facts& f, Findings& out, std::size_t i) {
  // Blank lines and lines that are not code do not fill a block, so a header followed by comments
  // alone is still reported. A nested header does fill it: when an if holds just an empty while,
  // only the while is reported.
  for (std::size_t j = i + 1; j < f.block_end[i]; ++j) {
    if (is_code(f.stmts[j]) && !trim(f.text(j)).empty()) return;
  }
  const Statement& st = f.stmts[i];
  std::string message;
  if (st.form == Form::If) {
    message =
        "this if has no block: no line is indented under it, so nothing depends on its "
        "condition";
  } else if (st.form == Form::While) {
    message =
        "this while has no block: no line is indented under it, and while the condition "
        "holds it is evaluated again, up to 1,000,000 times";
  } else {
    // What is left after if and while is a function header. One that does not register is passed
    // over, since the message speaks of calls that reach the function.
    Header h = read_header(f.text(i));
    if (!h.registers) return;
    message = "function " + quoted(h.name) +
              " has no body: no line is indented under it, and "
              "its calls yield null";
  }
  out.add(stage_order(Stage::Blocks, 1), i, st.start, message);
}

void check(const Facts& f, Findings& out) {
  for (std::size_t q = 0; q < f.n; ++q) {
    if (opens_block(f.stmts[q])) check_block(f, out, q);
  }
}

}  // namespace
}  // namespace luvex::lint::rules
