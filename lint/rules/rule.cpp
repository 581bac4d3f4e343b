// What the rules share: the table's look-ups, the explanation of a rule, the findings of the
// forms stage and the renaming fix.
#include "lint/rules/rule.h"

#include "interp/syntax.h"

namespace luvex::lint {

const Rule* rule_named(std::string_view id) {
  for (const Rule* rule : rule_table()) {
    if (rule->id == id) return rule;
  }
  return nullptr;
}

namespace {

// A paragraph broken into lines of at most 78 columns, at blanks.
std::string wrapped(std::string_view text) {
  std::string out, line;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(pos, end - pos);
    if (!line.empty() && line.size() + 1 + word.size() > 78) {
      out += line + "\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    pos = end + 1;
  }
  return out + line + "\n";
}

}  // namespace

std::string explanation(const Rule& rule) {
  const RuleDoc& d = rule.doc;
  std::string out = std::string(rule.id) + ": " + std::string(d.summary) + "\n\n";
  out += wrapped("What it finds: " + std::string(d.finds)) + "\n";
  out += wrapped("Why it matters: " + std::string(d.matters)) + "\n";
  auto example = [&out](std::string_view title, std::string_view text) {
    out += std::string(title) + ":\n";
    std::size_t pos = 0;
    while (pos <= text.size()) {
      std::size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      out += "    " + std::string(text.substr(pos, end - pos)) + "\n";
      pos = end + 1;
    }
    out += "\n";
  };
  example("Wrong", d.wrong);
  example("Right", d.right);
  if (!d.fix.empty()) out += wrapped("Sure fix: " + std::string(d.fix)) + "\n";
  out.pop_back();
  return out;
}

namespace rules {

void pass_on_forms(const Facts& facts, Findings& out, std::string_view id) {
  for (const Finding& f : facts.form_findings) {
    if (f.check == id) out.pass_on(f);
  }
}

std::optional<Fix> rename_fix(std::string_view line, std::size_t column, const std::string& guess) {
  // Only a guess that the message shows whole is offered.
  if (quoted(guess).ends_with("...'")) return std::nullopt;
  std::size_t from, to;
  syntax::word_at(line, std::min(column, line.size()), from, to);
  if (from == to) return std::nullopt;
  return Fix{from, to, guess, "Change to '" + guess + "'"};
}

}  // namespace rules
}  // namespace luvex::lint
