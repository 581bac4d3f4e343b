// The static checks: mistakes that `luvex run` executes without a word, each reported with what
// the line will actually do. The checks are the rules of rules/table.cpp over the facts of
// facts.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "lint/finding.h"
#include "lint/program.h"

namespace luvex::lint {

struct Diagnostic {
  std::string file;
  std::size_t line = 0;    // 1-based
  std::size_t column = 0;  // 1-based byte column
  std::string check;
  std::string message;
  std::optional<Fix> fix;  // the sure fix, an edit of the diagnostic's line
};

// Every diagnostic for the program, in the order of its lines.
std::vector<Diagnostic> lint_program(const Program& program);

// The closest of `candidates` to `name`, or the empty text when none is close enough to be a
// likely misspelling. Each candidate compared takes one from `budget`; none is compared at 0.
std::string closest_name(const std::string& name, const std::vector<std::string>& candidates,
                         std::size_t& budget);

}  // namespace luvex::lint
