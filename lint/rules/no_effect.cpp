// no-effect: an expression statement without a call, whose value is discarded
#include <string>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
void check(const Facts& f, Findings& out);
}  // namespace

// A const at namespace scope has internal linkage by default; this extern declaration gives
// kNoEffect the external linkage that the rule table needs in order to take its address.
extern const Rule kNoEffect;
const Rule kNoEffect{
    "no-effect",
    {"an expression statement without a call, whose value is discarded",
     "A line that is an expression and calls nothing: its value is computed and dropped.",
     "Such a line does nothing; most often it is an assignment written with '==', or a "
     "statement keyword misspelt.",
     R"(count = 0
count == count + 1)",
     R"(count = 0
count = count + 1)",
     ""},
    &check};

namespace {

// An expression statement without a call computes a value and discards it.
void check_line(const Facts& f, Findings& out, std::size_t i, const ExprReading& r) {
  const Statement& st = f.stmts[i];
  std::string_view line = f.text(i);
  std::string_view s = trim(line.substr(st.expr.from, st.expr.to - st.expr.from));
  std::string message = "this line has no effect: it computes a value and discards it";
  std::size_t eq = s.find("==");
  // The hint is added only when what stands left of the first "==" is a readable name: for "count
  // == count + 1" it offers 'count = count + 1'. With any other left side the message stays as it
  // is.
  if (eq != std::string_view::npos && r.names.size() >= 1 && readable_name(trim(s.substr(0, eq)))) {
    message += "; an assignment is written " + quoted(std::string(trim(s.substr(0, eq))) + " = " +
                                                      std::string(trim(s.substr(eq + 2))));
  }
  out.add(line_order(Step::Effect), i, st.expr.from, message);
}

void check(const Facts& f, Findings& out) {
  for (std::size_t i = 0; i < f.n; ++i) {
    const ExprReading& r = f.readings[i];
    // A call may do something besides giving a value, so one call in the line is enough to leave
    // it alone. Lines marked in explained are left out too.
    if (f.checks_line(i) && f.stmts[i].form == Form::Expression && r.calls.empty() &&
        !f.explained[i]) {
      check_line(f, out, i, r);
    }
  }
}

}  // namespace
}  // namespace luvex::lint::rules
