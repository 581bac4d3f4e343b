// A rule: one check of the lint, in a file of its own that opens with its documentation. Each
// reads the facts (facts.h), which no rule changes, and reports findings, with the sure fix of a
// finding as an edit where there is one. The table of rules (table.cpp) lists every rule once;
// the manual page's list of checks, `luvex-lint --explain ID`, the language server's code
// actions and its hover of a diagnostic come from it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lint/facts.h"
#include "lint/finding.h"

namespace luvex::lint {

struct RuleDoc {
  std::string_view summary;  // one line: what it finds
  std::string_view finds;    // what it finds, in full
  std::string_view matters;  // why it matters: what the program does instead
  std::string_view wrong;    // a program with the mistake
  std::string_view right;    // the same program without it
  std::string_view fix;      // what its sure fix does, or empty when it has none
};

using Check = void (*)(const Facts& facts, Findings& out);

struct Rule {
  std::string_view id;
  RuleDoc doc;
  Check check;
};

// Every rule, in the order of the table.
std::span<const Rule* const> rule_table();

// The rule with that id, or null.
const Rule* rule_named(std::string_view id);

// The documentation of a rule as `luvex-lint --explain` prints it.
std::string explanation(const Rule& rule);

namespace rules {

// The findings of the forms stage (forms.cpp) that carry this rule's id, passed on as they are.
void pass_on_forms(const Facts& facts, Findings& out, std::string_view id);

// The edit that puts `guess` in place of the name around byte `column` of the line, when the
// guess is shown whole ("did you mean ..."); none when no name stands there.
std::optional<Fix> rename_fix(std::string_view line, std::size_t column, const std::string& guess);

}  // namespace rules

}  // namespace luvex::lint
