// undefined-name: a name read that no line of the program assigns
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
// Reports each name read whose fate is that no line assigns it, and words the message by the
// likely reason. The fate carries that reason as a reading, which either replaces the basic
// message or adds a hint to it. Only the plain reading looks for a similar name, and only it can
// attach a fix.
void check(const Facts& f, Findings& out);
}  // namespace

extern const Rule kUndefinedName;
// The last text of the documentation describes the fix; rules that attach none leave it empty.
const Rule kUndefinedName{
    "undefined-name",
    {"a name read that no line of the program assigns",
     "A name read that no line of the program assigns (the predefined names and null "
     "excepted), with the closest assigned name, or the statement keyword it misspells, "
     "when there is one.",
     "A name no line assigns reads as null: arithmetic with it gives 0 or nan, and a text "
     "joined with it ends in 'null'.",
     R"(count = 1
print cout)",
     R"(count = 1
print count)",
     "The name becomes the closest assigned name, or the keyword it misspells."},
    &check};

namespace {

void check(const Facts& f, Findings& out) {
  for (std::size_t i = 0; i < f.n; ++i) {
    // Unlike the checks of calls, this one does not skip lines with an unclosed text.
    if (!f.checks_line(i) || !f.stmts[i].has_expr) continue;
    const std::vector<NameUse>& names = f.readings[i].names;
    for (std::size_t k = 0; k < names.size(); ++k) {
      const NameUse& use = names[k];
      const NameFate& fate = f.name_fates[i][k];
      if (fate.kind != NameFate::Unassigned) continue;
      Order order = line_order(Step::Name, static_cast<std::uint32_t>(k));
      std::string message =
          quoted(use.name) +
          " is read here, but no line of the program assigns it: it reads as null";
      std::optional<Fix> fix;
      // Each case but the first appends to the message built above, so that message must make
      // sense alone: the plain reading may add nothing.
      switch (fate.reading) {
        case NameFate::ProgramHeader:
          // This reading relies on header_assigns holding at least one entry, since the first is
          // used without a test.
          message = "'program' is read here, but " + f.where(f.header_assigns[0]) +
                    ", which looks like its assignment, is a program header and assigns nothing: "
                    "it reads as null";
          break;
        case NameFate::NotPrefix:
          // The name in hand is what was left after the prefix: for a name of done, the hint says
          // that 'notdone' reads as 'not done'.
          message += "; " + quoted("not" + use.name) + " reads as " + quoted("not " + use.name);
          break;
        case NameFate::OrPrefix:
          message += "; " + quoted("or" + use.name) + " reads as " + quoted("or " + use.name);
          break;
        case NameFate::AndPrefix:
          message += "; " + quoted("and" + use.name) + " reads as " + quoted("and " + use.name);
          break;
        case NameFate::FunctionName:
          message += "; " + quoted(use.name) +
                     " is a function, and only a name followed by '(' "
                     "calls it: write " +
                     quoted(use.name + "()");
          break;
        case NameFate::Plain: {
          // A misspelt keyword wins over a similar name, and the search for a name runs only when
          // there is no keyword.
          std::string guess = fate.keyword.empty() ? f.name_suggestion(use.name) : fate.keyword;
          if (!guess.empty()) {
            message += "; did you mean " + quoted(guess) + "?";
            // The fix uses the same guess as the message. For print cout where count is assigned,
            // both propose count; with no guess the fix stays empty.
            fix = rename_fix(f.text(i), use.at, guess);
          }
          break;
        }
      }
      out.add(order, i, use.at, message, fix);
    }
  }
}

}  // namespace
}  // namespace luvex::lint::rules
