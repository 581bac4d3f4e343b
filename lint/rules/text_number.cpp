// text-number: texts read as input joined as if they were numbers, and numbers written as texts
#include <cstdint>
#include <string>
#include <vector>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
void check(const Facts& f, Findings& out);
}  // namespace

// External linkage is needed here because the rule table, in another translation unit, takes the
// address of this const.
extern const Rule kTextNumber;
const Rule kTextNumber{
    "text-number",
    {"texts read as input joined as if they were numbers, and numbers written as texts",
     "'+' joining texts read by input, fs.read_text or env.get (also through a name whose "
     "other assignments give a default of digits, such as '57') with each other or with a "
     "number; a number given to fs.write_text as its content (arithmetic, or what a "
     "numeric built-in such as grep.count gives).",
     "'+' joins texts: '2' + '3' is '23', not 5. fs.write_text writes only texts: a "
     "number as the content leaves the file empty.",
     R"(a = input()
b = input()
print a + b)",
     R"(a = num(input())
b = num(input())
print a + b)",
     ""},
    &check};

namespace {

// Every call that the checks of calls look at, with where it goes.
template <class F>
void each_call(const Facts& f, F&& visit) {
  for (std::size_t i = 0; i < f.n; ++i) {
    if (!f.checks_line(i) || !f.stmts[i].has_expr || f.unclosed[i]) continue;
    const std::vector<CallUse>& calls = f.readings[i].calls;
    // calls and call_fates[i] run in parallel: index k must name the same call in both, and it is
    // also passed on so that findings can be ordered by call.
    for (std::size_t k = 0; k < calls.size(); ++k)
      visit(i, static_cast<std::uint32_t>(k), calls[k], f.call_fates[i][k]);
  }
}

void check(const Facts& f, Findings& out) {
  each_call(f, [&](std::size_t i, std::uint32_t k, const CallUse& call, const CallFate& fate) {
    // The order of these tests matters: row is read only once the kind is known to be Builtin, and
    // the size test guards the use of args[1], the content, below.
    if (fate.kind != CallFate::Builtin || fate.row->name != "fs.write_text" ||
        call.args.size() < 2) {
      return;
    }
    std::string_view content = f.span_text(i, call.args[1]);
    if (!f.is_numeric(i, content)) return;
    out.add(line_order(Step::Call, k, 3), i, call.args[1].from,
            "'fs.write_text' writes only a text: " + quoted(content) +
                " is a number, and a number as the content leaves the file empty; write "
                "str(" +
                std::string(content) + ")");
  });
  for (std::size_t i = 0; i < f.n; ++i) {
    if (!f.checks_line(i) || !f.stmts[i].has_expr || f.explained_forms[i]) continue;
    for (const PlusUse& plus : f.readings[i].pluses) {
      std::string_view left = f.span_text(i, plus.left), right = f.span_text(i, plus.right);
      std::string lw, rw;
      // A left side that itself holds a '+' is not taken as a single read text, so in "a + b + c"
      // the operand "a + b" does not count as one.
      bool lt = left.find('+') == std::string_view::npos && f.is_read_text_plain(i, left, &lw);
      bool rt = f.is_read_text_plain(i, right, &rw);
      bool ln = f.is_number(i, left), rn = f.is_number(i, right);
      // Reported are text + text, text + number and number + text, where a text is one known to be
      // read as input. With both a and b from input(), "a + b" matches; two numbers do not, nor
      // does a read text beside something of unknown kind.
      if (!((lt && (rt || rn)) || (rt && ln))) continue;
      // When both sides are read texts the explanation names the left one; rw is used only when
      // the left side is not such a text.
      std::string what = lt ? lw : rw;
      out.add(line_order(Step::Plus), i, plus.at,
              "'+' joins texts here: " + what + ", so " + quoted(left) + " + " + quoted(right) +
                  " puts the digits side by side ('2' + '3' is '23', not 5); read a number with "
                  "num(...), as in num(input())");
      // One finding per line is enough, so the remaining '+' of the line are not looked at.
      break;
    }
  }
}

}  // namespace
}  // namespace luvex::lint::rules
