// compound-assignment: count += 1 and its kin
#include <optional>
#include <string>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
// Takes the compound-assignment findings already held in f.form_findings and adds a rewrite where
// one can be built. check copies a finding to the output, then fix_for reads the line again and
// cuts it into name, operator and value. A finding whose line cannot be cut this way still goes
// out, without a fix.
void check(const Facts& f, Findings& out);
}  // namespace

extern const Rule kCompoundAssignment;
const Rule kCompoundAssignment{
    "compound-assignment",
    {"count += 1 and its kin",
     "An assignment whose target is a name followed by +, -, *, / or %: count += 1.",
     "There are no compound assignments: the line stores the value in a new variable "
     "named 'count +' and leaves count unchanged.",
     R"(count = 0
count += 1
print count)",
     R"(count = 0
count = count + 1
print count)",
     "count += 1 becomes count = count + 1."},
    &check};

namespace {

// "count += 1" becomes "count = count + 1".
std::optional<Fix> fix_for(std::string_view line, const Finding&) {
  Statement st = read_statement(line);
  if (st.form != Form::Assign || !st.has_expr) return std::nullopt;
  // The target still holds the operator: for count += 1 it is 'count +', so the last character is
  // the operator and the trimmed rest is the name.
  std::string_view target = line.substr(st.target.from, st.target.to - st.target.from);
  // back() on an empty view is undefined, so an empty target has to leave here.
  if (target.empty()) return std::nullopt;
  std::string name(trim(target.substr(0, target.size() - 1)));
  std::string op(1, target.back());
  std::string value(trim(line.substr(st.expr.from, st.expr.to - st.expr.from)));
  std::string fixed = name + " = " + name + " " + op + " " + value;
  return Fix{st.target.from, st.expr.to, fixed, "Write '" + fixed + "'"};
}

void check(const Facts& f, Findings& out) {
  for (const Finding& found : f.form_findings) {
    if (found.check != "compound-assignment") continue;
    Finding& g = out.list().emplace_back(found);
    g.fix = fix_for(f.text(found.line), found);
  }
}

}  // namespace
}  // namespace luvex::lint::rules
