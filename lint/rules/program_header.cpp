// program-header: program = ..., a program header that assigns nothing
#include <string>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
void check(const Facts& f, Findings& out);
}  // namespace

// Gives the const external linkage, which the rule table relies on to refer to it.
extern const Rule kProgramHeader;
const Rule kProgramHeader{
    "program-header",
    {"program = ..., a program header that assigns nothing",
     "A line that begins with 'program ' and then '=': it looks like an assignment of a "
     "variable named program.",
     "A line that begins with 'program ' is a program header, which the interpreter "
     "skips: nothing is assigned, and program reads as null.",
     R"(program = 'Sea Song'
print program)",
     R"(title = 'Sea Song'
print title)",
     ""},
    &check};

namespace {

void check_line(const Facts& f, Findings& out, std::size_t i) {
  std::string_view s = trim(f.text(i));
  // Expects a line of the form ProgramHeader: 8 is the length of "program ", so for "program =
  // 'Sea Song'" rest is "= 'Sea Song'", and the message suggests "title = 'Sea Song'".
  std::string_view rest = trim(s.substr(8));
  // An ordinary header has no '=' at this point and is not reported; "==" would be a comparison,
  // not an attempt to assign.
  if (!rest.starts_with("=") || rest.starts_with("==")) return;
  out.add(line_order(Step::Header), i, f.stmts[i].start,
          "a line that begins with 'program ' is a program header, which the interpreter skips: "
          "this line assigns nothing, and 'program' stays unassigned (it reads as null); use "
          "another name, such as " +
              quoted("title " + std::string(rest)));
}

void check(const Facts& f, Findings& out) {
  for (std::size_t i = 0; i < f.n; ++i) {
    // The form test must come first, since check_line cuts off the leading word without looking at
    // it.
    if (f.stmts[i].form == Form::ProgramHeader) check_line(f, out, i);
  }
}

}  // namespace
}  // namespace luvex::lint::rules
