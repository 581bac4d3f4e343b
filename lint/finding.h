// What a check reports: a finding at a line and column, with its sure fix where it has one, and
// the place it takes among the findings of the same line and column.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace luvex::lint {

// The edit that mends a finding for sure: bytes [from, to) of its line become `text`.
struct Fix {
  std::size_t from = 0;
  std::size_t to = 0;
  std::string text;
  std::string title;  // as an editor offers it: "Write 'x = x + 1'"
};

// Where a finding stands among those of its line: findings at the same column keep this order,
// and past 64 reports on a line the later ones are dropped. The stages run in the order of
// Stage; the checks of one line in the order of Step.
enum class Stage : std::uint8_t {
  Functions,     // functions past the limits, and a second function of a name
  Capacity,      // lines past the limit, functions that a built-in hides
  Continuation,  // lines that continue a statement
  Lines,         // the checks of each line
  Blocks,
  Indentation,
  Paths,    // names assigned on some paths only
  Calls,    // assignments that a call puts back
  Returns,  // a return at the top level
  Brackets,
};

enum class Step : std::uint8_t {
  Header,  // imports, function headers, program headers
  Form,
  Assignment,
  Odd,
  Quotes,
  Format,
  Call,
  Plus,
  Name,
  Tail,
  Loop,
  Effect,
};

using Order = std::array<std::uint32_t, 4>;

// The place of a finding of a whole-program stage, told by `sub` (and `item`) where two of its
// checks report on one line.
inline Order stage_order(Stage stage, std::uint32_t sub = 0, std::uint32_t item = 0) {
  return {static_cast<std::uint32_t>(stage) << 8 | sub, item, 0, 0};
}

// The place of a finding of the checks of one line: the step, then the item it is about (a call,
// a name) and its place among the findings of that item.
inline Order line_order(Step step, std::uint32_t item = 0, std::uint32_t place = 0) {
  return {static_cast<std::uint32_t>(Stage::Lines) << 8 | static_cast<std::uint32_t>(step), item,
          place, 0};
}

struct Finding {
  std::size_t line = 0;    // index into Program::lines
  std::size_t column = 0;  // 0-based byte column
  std::string_view check;
  std::string message;
  std::optional<Fix> fix;
  Order order{};
  bool capped = true;  // counts toward the 64 reports of a line
};

// What one rule reports, each finding under the rule's id and, after its place, in the order the
// rule reports it.
class Findings {
 public:
  explicit Findings(std::string_view check) : check_(check) {}

  Finding& add(Order order, std::size_t line, std::size_t column, std::string message,
               std::optional<Fix> fix = std::nullopt) {
    order[3] = static_cast<std::uint32_t>(list_.size());
    list_.push_back(Finding{line, column, check_, std::move(message), std::move(fix), order, true});
    return list_.back();
  }
  // A finding of another rule, made by the forms stage, passed on as it is.
  void pass_on(const Finding& f) { list_.push_back(f); }

  std::vector<Finding>& list() { return list_; }

 private:
  std::string_view check_;
  std::vector<Finding> list_;
};

}  // namespace luvex::lint
