// What every check of a program shares, worked out once before any check runs: the front end's
// outline and the reading of each line (interp/syntax.h), the functions that register and the
// callee each call reaches, the names that lines assign and where, which lines are not the
// statements they look like (the forms stage, forms.cpp), and the questions the checks ask of
// these facts (what a name holds where it is read, whether a line runs before another, what a
// condition is whenever it runs). The checks themselves are the rules in rules/; none of them
// changes a fact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "interp/builtins.h"
#include "interp/syntax.h"
#include "lint/finding.h"
#include "lint/program.h"

namespace luvex::lint {

using namespace syntax;

// A line of a million names is read in full, but only so many of its distinct names and calls
// are checked, and only so many reports are made on one line.
inline constexpr std::size_t kMaxKeptPerLine = 4096;
inline constexpr std::size_t kMaxDefaults = 8;  // assignments of a read text and its defaults
inline constexpr std::size_t kMaxReportsPerLine = 64;
inline constexpr std::size_t kNone = static_cast<std::size_t>(-1);
inline constexpr std::size_t kMaxFlowSteps = 250000;

bool is_predefined(std::string_view name);
std::string quoted(std::string_view text);
std::string count_word(std::size_t n, std::string_view one, std::string_view many);

// A constant argument: a number literal (with any prefix minus signs), a string literal, or
// true/false.
struct Constant {
  enum Kind { Number, Text, Boolean } kind = Number;
  double number = 0;
  std::string text;
};

// A text that is all one decimal number: '57', '-2', '0.5'.
bool looks_like_number(std::string_view t);
std::optional<Constant> constant_of(std::string_view arg);
double number_of(const Constant& c);
// The integer conversion of the media built-ins.
std::int64_t integer_of(const Constant& c);
bool truth_of(const Constant& c);
std::string text_of(const Constant& c);

inline bool is_code(const Statement& st) {
  return st.form != Form::Blank && st.form != Form::Comment;
}

// A function as it registers: its parameters as bound, at most 24.
struct Function {
  std::string name;
  std::vector<std::string> params;
  std::size_t line = 0;  // index of the header
};

// Where a call goes, as the checks of calls see it.
struct CallFate {
  enum Kind {
    Repeated,      // a second call of a name that reaches no built-in on the line: said once
    Builtin,       // a built-in whose minimum the call meets
    SaidByForm,    // the call the line's form finding already explains
    UserFunction,  // the first registered function of that name
    TooFew,        // a built-in's name with fewer arguments than its minimum, and no function
    Unknown,       // nothing of that name
  } kind = Unknown;
  const luvex::Builtin* row = nullptr;  // Builtin, TooFew
  const Function* fn = nullptr;         // UserFunction
};

// How a name read on a line is reported, as the check of unassigned names sees it.
struct NameFate {
  enum Kind {
    Assigned,    // some line assigns it, or it is null
    SaidByForm,  // the line's form finding already explains it
    Repeated,    // read again on the line: said once
    Unassigned,  // no line assigns it
  } kind = Assigned;
  // Unassigned: what else the name may be taken for.
  enum Reading {
    Plain,
    ProgramHeader,  // "program": a program header looks like its assignment
    NotPrefix,      // "not_x" read as "not _x"
    OrPrefix,
    AndPrefix,
    FunctionName,  // a function or built-in named without its "("
  } reading = Plain;
  std::string keyword;  // Plain: the statement keyword it misspells, or empty
};

// "a OP b" split at its comparison, outside texts and brackets.
struct Comparison {
  std::string left, op, right;
};

class Facts {
 public:
  explicit Facts(const Program& p);
  Facts(const Facts&) = delete;
  Facts& operator=(const Facts&) = delete;

  // --- the lines ---------------------------------------------------------------------------
  std::string_view text(std::size_t i) const { return p.lines[i].text; }
  std::string where(std::size_t i) const;
  std::string target_of(std::size_t i) const;
  std::string_view span_text(std::size_t i, Span sp) const;
  // Parentheses opened and not closed on the line, outside string literals.
  static int open_parens(std::string_view line);

  // --- functions and callees ---------------------------------------------------------------
  const luvex::Builtin* builtin_for(std::string_view name, std::size_t nargs) const;
  const luvex::Builtin* builtin_named(std::string_view name) const;
  const Function* function_named(const std::string& name) const;
  // The registered function whose body holds line j, or kNone.
  std::size_t function_of(std::size_t j) const { return func_of[j]; }
  const Function* function_at(std::size_t header) const;
  bool is_param(std::size_t j, const std::string& name) const;

  // --- names and values --------------------------------------------------------------------
  bool assigned_between(const std::string& name, std::size_t from, std::size_t to) const;
  bool runs_before(std::size_t a, std::size_t use) const;
  std::optional<std::size_t> single_assignment(const std::string& name) const;
  std::optional<Constant> constant_at(std::size_t use, std::string_view arg,
                                      std::string* via = nullptr) const;
  std::optional<std::string> known_prefix(std::size_t use, std::string_view arg) const;
  bool is_numeric(std::size_t i, std::string_view s) const;
  bool numeric_calls(const ExprReading& r) const;
  bool numeric_rhs(std::size_t a, const std::string& name) const;
  bool only_plain_numbers(const std::string& name) const;
  bool plain_number(std::size_t b) const;
  bool is_number(std::size_t i, std::string_view s) const;
  bool is_read_text(std::size_t i, std::string_view s, std::string* what) const;
  bool is_read_text_plain(std::size_t i, std::string_view s, std::string* what) const;
  static std::optional<std::string> read_call(std::string_view s);
  std::optional<std::string> read_with_text_defaults(const std::string& name) const;

  // --- blocks and conditions ---------------------------------------------------------------
  int body_width(std::size_t h) const;
  // The names the block of h assigns on any path, function bodies inside it left out; each
  // line looked at is counted in `steps`.
  std::set<std::string> assigned_in(std::size_t h, std::size_t& steps) const;
  std::optional<bool> known_condition(std::size_t i) const;
  static std::optional<Comparison> comparison_of(std::string_view c);
  static bool complementary(std::string_view a, std::string_view b);
  bool moves_away(std::size_t loop) const;
  bool ends_only_by_return(std::size_t loop) const;
  bool after_return(std::size_t p, std::size_t q) const;
  // The text after the end of the line's expression, which is never read, trimmed; empty when
  // there is none, or it is a comment.
  std::string_view unread_tail(std::size_t i) const;
  // Whether the checks of one line look at line i: not an import, a function header or a
  // program header, which have checks of their own.
  bool checks_line(std::size_t i) const;

  // --- the outside world -------------------------------------------------------------------
  std::string beside_script(const std::string& path) const;
  static bool is_directory(const std::string& path);
  std::string library_path(const std::string& module) const;
  // The module of the library folder whose name is closest to `name`, or the empty text.
  std::string closest_module(const std::string& name) const;

  // --- suggestions, made in the order the lines meet them ----------------------------------
  std::string call_suggestion(const std::string& name) const;
  std::string name_suggestion(const std::string& name) const;

  const Program& p;
  std::size_t total = 0;  // the program's lines
  std::size_t n = 0;      // the lines that load, at most 8,192
  Outline outline;
  const std::vector<Statement>& stmts;
  const std::vector<int>& indent;
  const std::vector<std::size_t>& block_end;
  const std::vector<std::size_t>& parent;  // kNone at the top level
  std::vector<Function> funcs;
  std::vector<std::size_t> header_names;  // per function: where its name stands
  std::vector<std::size_t> cut_params;    // functions with more than 24 parameters
  std::unordered_map<std::string, std::size_t> first_func;
  std::unordered_map<std::string, std::size_t> nested;  // header inside a body -> that function
  std::unordered_set<std::size_t> first_func_line;      // headers of registered functions
  std::unordered_set<std::string> assigned;
  std::vector<std::string> assigned_list;
  std::vector<std::string> callable;
  std::vector<ExprReading> readings;
  std::vector<std::size_t> func_of;
  std::vector<bool> holds_if;  // headers whose block holds an if
  std::unordered_map<std::string, std::vector<std::size_t>> assignments;
  std::vector<std::size_t> header_assigns;  // "program = ..." lines
  std::unordered_map<std::string, std::vector<std::pair<std::size_t, std::string>>> path_params;
  std::vector<std::vector<CallFate>> call_fates;  // per line, per call of its reading
  std::vector<std::vector<NameFate>> name_fates;  // per line, per name of its reading

  // The forms stage: the lines that are not the statements they look like, with what each is.
  // A line explained so is left to that finding by the checks that would only repeat it: up to
  // the format check (before_format), up to the checks of calls (forms), and in all (explained).
  std::vector<Finding> form_findings;
  std::vector<bool> explained_before_format, explained_forms, explained;
  std::vector<bool> unclosed_odd;  // a string literal is never closed
  std::vector<bool> unclosed;      // ... or closed by the other quote

 private:
  void collect_functions();
  void collect_assigned_names();
  void read_lines();
  void compute_parents();
  void collect_path_params();
  void decide_calls_and_names();
  std::string suggest(const std::string& name, bool call);

  // The forms stage (forms.cpp).
  void find_forms();
  void add_form(std::size_t i, std::size_t column, std::string_view check, std::string message);
  void flag(std::size_t i);
  void form_continuations();
  void form_statement(std::size_t i);
  void form_assignment(std::size_t i);
  void form_odd(std::size_t i, const ExprReading& r);
  void form_quotes(std::size_t i);
  void form_format(std::size_t i);
  std::vector<bool> flags_;
  Order form_order_{};

  mutable ExpressionReader reader_;
  // Names found to hold a number on every assignment, and only plain numbers, once asked:
  // a name assigned on thousands of lines is looked at once, not once for each use.
  mutable std::unordered_map<std::string, bool> numeric_names_, plain_names_;
  std::unordered_map<std::string, std::string> suggestions_;       // for names
  std::unordered_map<std::string, std::string> call_suggestions_;  // for callees
  std::size_t budget_ = 50000;
  mutable bool modules_listed_ = false;
  mutable std::vector<std::string> modules_;  // the library folder's modules, for suggestions
};

}  // namespace luvex::lint
