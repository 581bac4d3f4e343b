// Prints the table of rules as JSON, for tools/builtin_lists.py, which writes the manual page's
// list of checks from it.
#include <cstdio>
#include <string>
#include <string_view>

#include "lint/rules/rule.h"

namespace {

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main() {
  std::string out = "[";
  bool first = true;
  for (const luvex::lint::Rule* r : luvex::lint::rule_table()) {
    const luvex::lint::RuleDoc& d = r->doc;
    out += first ? "\n" : ",\n";
    first = false;
    out += " {\"id\": " + quoted(r->id) + ", \"summary\": " + quoted(d.summary) +
           ", \"finds\": " + quoted(d.finds) + ", \"matters\": " + quoted(d.matters) +
           ", \"wrong\": " + quoted(d.wrong) + ", \"right\": " + quoted(d.right) +
           ", \"fix\": " + quoted(d.fix) + "}";
  }
  out += "\n]\n";
  std::fputs(out.c_str(), stdout);
  return 0;
}
