// The static checks over one loaded program.
#include "lint/checks.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "common/text.h"
#include "interp/builtins.h"
#include "interp/runtime.h"
#include "interp/syntax.h"
#include "media/qor_wendrel.h"

namespace luvex::lint {

using namespace syntax;

namespace {

// A line of a million names is read in full, but only so many of its distinct names and calls
// are checked, and only so many reports are made on one line.
constexpr std::size_t kMaxKeptPerLine = 4096;
constexpr std::size_t kMaxDefaults = 8;  // assignments of a read text and its defaults
constexpr std::size_t kMaxReportsPerLine = 64;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr std::size_t kMaxFlowSteps = 250000;

bool is_predefined(std::string_view name) {
  for (const PredefinedConstant& c : predefined_constants()) {
    if (c.name == name) return true;
  }
  return false;
}

std::string quoted(std::string_view text) {
  constexpr std::size_t kMax = 48;
  if (text.size() > kMax) return "'" + std::string(text.substr(0, kMax)) + "...'";
  return "'" + std::string(text) + "'";
}

std::string count_word(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// A constant argument: a number literal (with any prefix minus signs), a string literal, or
// true/false.
struct Constant {
  enum Kind { Number, Text, Boolean } kind = Number;
  double number = 0;
  std::string text;
};

// A text that is all one decimal number: '57', '-2', '0.5'.
bool looks_like_number(std::string_view t) {
  std::size_t k = t.starts_with("-") || t.starts_with("+") ? 1 : 0, digits = 0;
  bool point = false;
  for (; k < t.size(); ++k) {
    if (t[k] == '.' && !point) {
      point = true;
    } else if (std::isdigit(static_cast<unsigned char>(t[k]))) {
      ++digits;
    } else {
      return false;
    }
  }
  return digits > 0;
}

std::optional<Constant> constant_of(std::string_view arg) {
  std::string_view s = trim(arg);
  if (s.empty()) return std::nullopt;
  if (s == "true" || s == "True") return Constant{Constant::Boolean, 1, {}};
  if (s == "false" || s == "False") return Constant{Constant::Boolean, 0, {}};
  if (s[0] == '\'' || s[0] == '"') {
    if (s.size() < 2 || s.back() != s[0]) return std::nullopt;
    std::string text;
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
      if (s[i] == s[0]) return std::nullopt;
      if (s[i] == '\\') {
        if (i + 2 >= s.size()) return std::nullopt;
        ++i;
        text.push_back(s[i] == 'n' ? '\n' : s[i] == 't' ? '\t' : s[i]);
        continue;
      }
      text.push_back(s[i]);
    }
    return Constant{Constant::Text, 0, text};
  }
  bool negative = false;
  while (!s.empty() && s[0] == '-') {
    negative = !negative;
    s = trim_left(s.substr(1));
  }
  if (s.empty() || !((s[0] >= '0' && s[0] <= '9') || s[0] == '.')) return std::nullopt;
  std::string copy(s);
  char* end = nullptr;
  double n = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return Constant{Constant::Number, negative ? -n : n, {}};
}

double number_of(const Constant& c) {
  if (c.kind == Constant::Number) return c.number;
  if (c.kind == Constant::Boolean) return c.number;
  return std::strtod(c.text.c_str(), nullptr);
}

// The integer conversion of the media built-ins.
std::int64_t integer_of(const Constant& c) {
  double n = number_of(c);
  if (std::isnan(n) || n >= 2147483648.0 || n <= -2147483649.0) return INT32_MIN;
  return static_cast<std::int32_t>(n);
}

// The edit distance of a and b (insertions, deletions, substitutions and swaps of neighbours),
// or a number above `limit` once it is sure to exceed it. Both are at most kMaxSuggested long.
constexpr std::size_t kMaxSuggested = 64;
std::size_t edit_distance(std::string_view a, std::string_view b, std::size_t limit) {
  std::array<std::size_t, kMaxSuggested + 1> rows[3];
  std::array<std::size_t, kMaxSuggested + 1>*prev2 = &rows[0], *prev = &rows[1], *cur = &rows[2];
  for (std::size_t j = 0; j <= b.size(); ++j) (*prev)[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    (*cur)[0] = i;
    std::size_t row_min = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      std::size_t d = std::min({(*prev)[j] + 1, (*cur)[j - 1] + 1, (*prev)[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d = std::min(d, (*prev2)[j - 2] + 1);
      }
      (*cur)[j] = d;
      row_min = std::min(row_min, d);
    }
    if (row_min > limit) return limit + 1;
    std::swap(prev2, prev);
    std::swap(prev, cur);
  }
  return (*prev)[b.size()];
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    char x = a[k], y = b[k];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool is_code(const Statement& st) { return st.form != Form::Blank && st.form != Form::Comment; }

struct Function {
  std::string name;
  std::vector<std::string> params;  // as bound: at most 24
  std::size_t line = 0;             // index of the header
};

class Linter {
 public:
  explicit Linter(const Program& p) : p_(p) {
    total_ = p.lines.size();
    n_ = std::min(total_, kMaxLines);
    for (std::size_t i = 0; i < n_; ++i) {
      stmts_.push_back(read_statement(p.lines[i].text));
      indent_.push_back(indent_width(p.lines[i].text));
    }
    compute_block_ends();
    register_functions();
    for (const Function& fn : funcs_) first_func_line_.insert(fn.line);
    collect_assigned_names();
    flagged_.assign(n_, false);
    reports_on_.assign(total_ + 1, 0);
    read_lines();
    compute_parents();
    collect_path_params();
  }

  // Parameters that a function passes on unchanged as the path of a writer: a call's argument
  // there is checked as that writer's path.
  void collect_path_params() {
    for (const Function& fn : funcs_) {
      for (std::size_t j = fn.line + 1; j < block_end_[fn.line]; ++j) {
        for (const CallUse& call : readings_[j].calls) {
          const Builtin* row = builtin_for(call.name, call.args.size());
          if (row == nullptr || call.args.empty() || !writes_file(row->name)) continue;
          std::string_view a = span_text(j, call.args[0]);
          auto at = std::find(fn.params.begin(), fn.params.end(), a);
          if (at == fn.params.end() ||
              assigned_between(std::string(a), fn.line, block_end_[fn.line]))
            continue;
          path_params_[fn.name].emplace_back(static_cast<std::size_t>(at - fn.params.begin()),
                                             std::string(row->name));
        }
      }
    }
  }

  bool assigned_between(const std::string& name, std::size_t from, std::size_t to) const {
    auto it = assignments_.find(name);
    if (it == assignments_.end()) return false;
    for (std::size_t a : it->second) {
      if (a > from && a < to) return true;
    }
    return false;
  }

  static bool writes_file(std::string_view name) {
    return name == "fs.write_text" || name == "audio.write_groove_wav" ||
           name.starts_with("wendrel.write_");
  }

  std::vector<Diagnostic> run() {
    check_capacity();
    check_continuations();
    for (std::size_t i = 0; i < n_; ++i) check_line(i);
    check_blocks();
    check_indentation();
    check_some_paths();
    check_lost_assignments();
    check_top_level_returns();
    check_brackets();
    std::stable_sort(out_.begin(), out_.end(), [](const Entry& a, const Entry& b) {
      return a.index != b.index ? a.index < b.index : a.column < b.column;
    });
    // A library imported twice reports each of its mistakes once.
    std::vector<Diagnostic> result;
    result.reserve(out_.size());
    std::unordered_map<std::size_t, std::size_t> first;  // hash -> the last report with it
    std::vector<std::size_t> earlier;                     // report -> the one before with its hash
    first.reserve(out_.size());
    earlier.reserve(out_.size());
    for (Entry& e : out_) {
      const SourceLine& sl = p_.lines[e.index];
      std::size_t key = std::hash<std::string>{}(e.message) ^
                        (std::hash<std::string>{}(e.check) * 31) ^
                        ((sl.file * 1000003 + sl.line) * 8191 + e.column);
      auto [it, fresh] = first.try_emplace(key, kNone);
      bool repeated = false;
      for (std::size_t k = it->second; k != kNone && !repeated; k = earlier[k]) {
        const Diagnostic& d = result[k];
        repeated = d.line == sl.line && d.column == e.column + 1 && d.check == e.check &&
                   d.message == e.message && d.file == p_.files[sl.file];
      }
      if (repeated) continue;
      earlier.push_back(it->second);
      it->second = result.size();
      result.push_back(Diagnostic{p_.files[sl.file], sl.line, e.column + 1, std::move(e.check),
                                  std::move(e.message)});
    }
    return result;
  }

 private:
  struct Entry {
    std::size_t index;
    std::size_t column;  // 0-based
    std::string check;
    std::string message;
  };

  void report(std::size_t i, std::size_t column, std::string check, std::string message) {
    if (i >= reports_on_.size()) reports_on_.resize(i + 1, 0);
    if (++reports_on_[i] > kMaxReportsPerLine) return;
    out_.push_back(Entry{i, column, std::move(check), std::move(message)});
  }

  std::string where(std::size_t i) const {
    const SourceLine& sl = p_.lines[i];
    return sl.file == 0 ? "line " + std::to_string(sl.line)
                        : p_.files[sl.file] + ":" + std::to_string(sl.line);
  }

  std::string_view text(std::size_t i) const { return p_.lines[i].text; }

  void compute_block_ends() {
    block_end_ = block_ends(n_, [this](std::size_t j) { return indent_[j]; });
  }

  // The loader's walk: headers inside a registered function's body are never registered.
  void register_functions() {
    walk_headers(block_end_, [this](std::size_t a) {
      if (stmts_[a].form != Form::FuncDef) return false;
      Header h = read_header(text(a));
      if (!h.registers) return false;
      if (funcs_.size() >= kMaxFuncs) {
        report(a, h.name_at, "capacity",
               "only " + std::to_string(kMaxFuncs) + " functions register: " + quoted(h.name) +
                   " is not one of them, so its calls reach nothing");
        return false;
      }
      Function fn{h.name, h.params, a};
      if (fn.params.size() > kMaxParams) {
        report(a, h.name_at, "capacity",
               "only " + std::to_string(kMaxParams) + " parameters are kept: " +
                   quoted(fn.params[kMaxParams]) + " and the ones after it are never bound");
        fn.params.resize(kMaxParams);
      }
      header_names_.push_back(h.name_at);
      for (std::size_t j = a + 1; j < block_end_[a]; ++j) {
        if (stmts_[j].form != Form::FuncDef) continue;
        Header inner = read_header(text(j));
        if (inner.registers) nested_.emplace(inner.name, funcs_.size());
      }
      funcs_.push_back(std::move(fn));
      return true;
    });
    for (std::size_t k = 0; k < funcs_.size(); ++k) {
      auto [it, fresh] = first_func_.emplace(funcs_[k].name, k);
      if (!fresh) {
        report(funcs_[k].line, header_names_[k], "duplicate-function",
               "a function named " + quoted(funcs_[k].name) + " is defined before, at " +
                   where(funcs_[it->second].line) + ": calls reach that one, never this one");
      }
    }
  }

  void collect_assigned_names() {
    for (const PredefinedConstant& c : predefined_constants()) assigned_.insert(std::string(c.name));
    for (std::size_t i = 0; i < n_; ++i) {
      const Statement& st = stmts_[i];
      if (st.form == Form::Assign) {
        assigned_.insert(
            std::string(text(i).substr(st.target.from, st.target.to - st.target.from)));
      } else if (st.form == Form::FuncDef) {
        for (std::string& param : read_header(text(i)).params) assigned_.insert(param);
      }
    }
    for (const std::string& name : assigned_) {
      if (readable_name(name)) assigned_list_.push_back(name);
    }
    std::sort(assigned_list_.begin(), assigned_list_.end());
    for (const Builtin& row : builtin_table()) {
      callable_.emplace_back(row.name);
      if (!row.alias.empty()) callable_.emplace_back(row.alias);
    }
    for (const Function& fn : funcs_) callable_.push_back(fn.name);
  }

  // The built-in row a call reaches, the function it reaches, or neither.
  const Builtin* builtin_for(std::string_view name, std::size_t nargs) const {
    for (const Builtin& row : builtin_table()) {
      if ((row.name == name || row.alias == name) && nargs >= row.min_args) return &row;
    }
    return nullptr;
  }
  const Builtin* builtin_named(std::string_view name) const {
    for (const Builtin& row : builtin_table()) {
      if (row.name == name || row.alias == name) return &row;
    }
    return nullptr;
  }
  const Function* function_named(const std::string& name) const {
    auto it = first_func_.find(name);
    return it == first_func_.end() ? nullptr : &funcs_[it->second];
  }

  // A relative path taken from the script's own folder, when the script is elsewhere and the
  // path names something there; else the empty text.
  std::string beside_script(const std::string& path) const {
    const std::string& script = p_.files[0];
    std::size_t slash = script.rfind('/');
    if (path.starts_with("/") || slash == std::string::npos) return "";
    std::string there = script.substr(0, slash + 1) + path;
    struct stat info;
    return stat(there.c_str(), &info) == 0 ? there : "";
  }

  static bool is_directory(const std::string& path) {
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }

  // --- capacity ---------------------------------------------------------------------------

  void check_capacity() {
    if (total_ > kMaxLines) {
      out_.push_back(Entry{kMaxLines, 0, "capacity",
                           "a program loads at most 8,192 lines: this line and the " +
                               std::to_string(total_ - kMaxLines - 1) +
                               " after it are dropped and never run"});
    }
    for (std::size_t k = 0; k < funcs_.size(); ++k) {
      const Function& fn = funcs_[k];
      if (first_func_.at(fn.name) != k) continue;
      const Builtin* row = builtin_named(fn.name);
      if (row == nullptr) continue;
      if (row->min_args == 0) {
        report(fn.line, header_names_[k], "shadowed-function",
               "the built-in " + quoted(fn.name) +
                   " takes any number of arguments, so no call ever reaches this function");
      } else {
        report(fn.line, header_names_[k], "shadowed-function",
               "calls of " + quoted(fn.name) + " with " + std::to_string(row->min_args) +
                   " or more arguments reach the built-in; only calls with fewer reach this "
                   "function");
      }
    }
  }

  // A statement does not continue on the next line: an indented line after one that leaves a
  // parenthesis open is a statement of its own.
  void check_continuations() {
    std::optional<std::size_t> prev;
    for (std::size_t q = 0; q < n_; ++q) {
      if (!is_code(stmts_[q]) || trim(text(q)).empty()) continue;
      if (prev && indent_[q] > indent_[*prev] && !opens_block(stmts_[*prev]) &&
          open_parens(text(*prev)) > 0) {
        report(q, static_cast<std::size_t>(stmts_[q].start), "continuation",
               "a statement ends with its line: the line above stops where its text ends, and "
               "this line is a statement of its own");
        flag(q);
      }
      prev = q;
    }
  }

  // Parentheses opened and not closed on the line, outside string literals.
  static int open_parens(std::string_view line) {
    int depth = 0;
    char quote = 0;
    for (std::size_t c = 0; c < line.size(); ++c) {
      char ch = line[c];
      if (quote != 0) {
        if (ch == '\\')
          ++c;
        else if (ch == quote)
          quote = 0;
      } else if (ch == '\'' || ch == '"') {
        quote = ch;
      } else if (ch == '(') {
        ++depth;
      } else if (ch == ')' && depth > 0) {
        --depth;
      }
    }
    return depth;
  }

  // --- one line ---------------------------------------------------------------------------

  void check_line(std::size_t i) {
    const Statement& st = stmts_[i];
    if (st.form == Form::Import) return check_import(i);
    if (st.form == Form::Comment && p_.lines[i].import_indent > 0) return check_import_indent(i);
    if (st.form == Form::FuncDef) return check_header(i);
    if (st.form == Form::ProgramHeader) return check_program_header(i);
    check_form(i);
    if (st.form == Form::Assign) check_assignment(i);
    if (!st.has_expr) return;
    const ExprReading& r = readings_[i];
    check_odd_forms(i, r);
    if (!unclosed_[i]) check_quote_pairs(i);
    if (!flagged_[i]) check_format_names(i);
    if (!unclosed_[i]) check_calls(i, r);
    check_pluses(i, r);
    check_names(i, r);
    check_unread_tail(i, r);
    if (st.form == Form::While) check_loop(i, r);
    if (st.form == Form::Expression && r.calls.empty() && !flagged_[i]) check_no_effect(i, r);
  }

  std::string library_path(const std::string& module) const {
    std::string path = module;
    std::replace(path.begin(), path.end(), '.', '/');
    return p_.library_dir + "/" + path + ".lx";
  }

  // The module of the library folder whose name is closest to `name`, or the empty text. The
  // folder is listed once, at most 4,096 entries of it.
  std::string closest_module(const std::string& name) {
    if (!modules_listed_) {
      modules_listed_ = true;
      modules_ = library_modules(p_.library_dir);
    }
    std::size_t budget = 4096;
    return closest_name(name, modules_, budget);
  }

  void check_import(std::size_t i) {
    std::string_view line = text(i);
    std::string_view s = trim(line);
    std::string_view name = trim(s.substr(7));
    std::size_t at = static_cast<std::size_t>(name.data() - line.data());
    if (p_.lines[i].from_library && !p_.container) {
      report(i, at, "import",
             "an import inside a library is pasted as it stands, not expanded: this line is "
             "skipped; import " +
                 quoted(name) + " from the script itself");
      return;
    }
    std::string module(name.substr(0, 511));
    std::replace(module.begin(), module.end(), '.', '/');
    std::string path = p_.library_dir + "/" + module + ".lx";
    std::string message = "no library file " + quoted(path);
    if (!p_.library_dir.starts_with("/")) message += " (relative to the working directory)";
    message += ": this import line is skipped";
    std::size_t hash = name.find('#');
    if (hash != std::string_view::npos) {
      message +=
          "; the '#' and what follows are part of the module name, since an import line "
          "takes no comment: write " +
          quoted("import " + std::string(trim(name.substr(0, hash))));
    } else if (std::string beside = beside_script(path); !beside.empty()) {
      message += "; " + quoted(beside) + " exists: run the script from its own folder";
    } else if (std::string guess = closest_module(std::string(name)); !guess.empty()) {
      message +=
          "; did you mean " + quoted(guess) + "? (" + quoted(library_path(guess)) + " exists)";
    } else if (!is_directory(p_.library_dir)) {
      message += "; there is no folder " + quoted(p_.library_dir) +
                 " here: the library folder is LUVEX_LIB_PATH when set, else luvex/libs";
    } else {
      message += "; the library folder is LUVEX_LIB_PATH when set, else luvex/libs";
    }
    report(i, at, "import", message);
  }

  void check_import_indent(std::size_t i) {
    int width = p_.lines[i].import_indent;
    std::size_t h = i;
    while (h > 0 && indent_[h - 1] >= width) --h;
    if (h == 0 || !opens_block(stmts_[h - 1])) return;
    std::string_view module = trim(text(i)).substr(11);
    report(i, 0, "import",
           "the library " + quoted(module) +
               " is pasted with its own indentation, not that of the indented import line: its "
               "lines at width 0 end the block the import stood in");
  }

  void check_header(std::size_t i) {
    Header h = read_header(text(i));
    if (!h.registers) {
      std::string_view s = trim(text(i));
      std::size_t blank = s.find(' ');
      std::string name(trim(s.substr(blank + 1, s.size() - blank - 2)));
      report(i, stmts_[i].start, "bad-header",
             "a function header needs '(' and ')': this line defines no function, its block is "
             "skipped, and calls of " +
                 quoted(name) + " reach nothing");
      return;
    }
    if (!readable_name(h.name) && !h.name.empty()) {
      report(i, h.name_at, "bad-name",
             "no call can reach a function named " + quoted(h.name) +
                 ": a name is a letter or '_' followed by letters, digits, '_' and '.'");
    }
  }

  // Statements the language does not have, and keywords written without their blank.
  void check_form(std::size_t i) {
    const Statement& st = stmts_[i];
    std::string_view line = text(i);
    std::string_view s = trim(line.substr(st.body));
    std::size_t at = st.body;
    if (st.form != Form::Expression && st.form != Form::Assign) return;
    for (std::string_view kw : {"print", "if", "while", "return"}) {
      if (!s.starts_with(kw) || s.size() == kw.size()) continue;
      char next = s[kw.size()];
      if (next != '(' && !(is_space(static_cast<unsigned char>(next)) && next != ' ')) continue;
      if (next == '(' && function_named(std::string(kw)) != nullptr) continue;
      std::string head = std::string(kw) + (next == '(' ? "(" : "<tab>");
      std::string does;
      if (kw == "print") {
        does = "nothing is printed; write 'print x'";
      } else if (kw == "if") {
        does =
            "it yields null, and the indented lines below run whatever the condition; write 'if "
            "x:'";
      } else if (kw == "while") {
        does =
            "it yields null, and the indented lines below run once, as plain lines; write 'while "
            "x:'";
      } else {
        does = "the function goes on past this line and yields null; write 'return x'";
      }
      std::string what =
          next == '('
              ? "this line calls a function named '" + std::string(kw) + "', which does not exist: "
              : "this line is an expression that reads the name '" + std::string(kw) + "': ";
      std::string a = kw == "if" ? "an " : "a ";
      if (next == '(') {
        report(i, at, "keyword-blank",
               quoted(head) + " is not " + a + std::string(kw) +
                   " statement, whose keyword needs one blank after it; " + what + does);
      } else {
        report(i, at, "keyword-blank",
               quoted(std::string(kw)) + " followed by a tab is not " + a + std::string(kw) +
                   " statement: the keyword must be followed by a blank (a space), and a tab is "
                   "not one; " +
                   what + does);
      }
      flag(i);
      return;
    }
    if (st.form != Form::Expression) return;
    if (s == "print" && function_named("print") == nullptr && assigned_.count("print") == 0) {
      report(i, at, "keyword-blank",
             "'print' with nothing after it is not a print statement: the line reads an undefined "
             "name and prints nothing; write print ''");
      flag(i);
      return;
    }
    std::size_t word_end = 0;
    while (word_end < s.size() &&
           (std::isalnum(static_cast<unsigned char>(s[word_end])) || s[word_end] == '_')) {
      ++word_end;
    }
    std::string word(s.substr(0, word_end));
    bool known_name = assigned_.count(word) > 0 || function_named(word) != nullptr;
    bool block_below = i + 1 < n_ && indent_[i + 1] > indent_[i];
    std::string below = block_below ? "the lines indented below it always run, in order" : "";
    auto no_such = [&](std::string what, std::string instead) {
      std::string message = what + ": this line does nothing";
      if (block_below) message += ", and " + below;
      message += "; " + instead;
      report(i, at, "no-such-statement", message);
      flag(i);
    };
    if (!known_name &&
        (word_end == s.size() || !std::isalnum(static_cast<unsigned char>(s[word_end])))) {
      if (word == "else")
        return no_such("there is no 'else'", "write a second 'if' with the opposite condition");
      if (word == "elif" || word == "elseif") {
        return no_such("there is no '" + word + "'", "write a separate 'if' for each case");
      }
      if (word == "for" || word == "foreach") {
        below = "the lines indented below it run once, in order";
        return no_such("there is no '" + word + "' loop",
                       "count with a variable in a 'while' loop");
      }
      if (word == "end" || word == "endif" || word == "endwhile" || word == "fi" ||
          word == "done") {
        return no_such("'" + word + "' is not a keyword",
                       "blocks end where the indentation goes back");
      }
      if (word == "break" || word == "continue") {
        return no_such("there is no '" + word + "'",
                       "end a loop by making its condition false, or 'return' from a function");
      }
      if (s == "import") {
        report(i, at, "import",
               "'import' without a module name imports nothing: the line reads an undefined name");
        flag(i);
        return;
      }
    }
    auto comment_after_colon = [](std::string_view text) -> std::string {
      std::size_t colon = text.rfind(':');
      if (colon == std::string_view::npos) return "";
      std::string_view after = trim(text.substr(colon + 1));
      return after.starts_with("#") ? "; a comment after the ':' is part of the line, so the ':' "
                                      "is not its last character"
                                    : "";
    };
    for (std::string_view kw : {"if ", "while "}) {
      if (s.starts_with(kw) && s.back() != ':') {
        std::string message = "an " + std::string(trim(kw)) +
                              " line must end with ':' to open a block: this line only evaluates "
                              "its text";
        if (kw == "while ") message = "a while" + message.substr(8);
        if (block_below) message += ", and " + below;
        message += comment_after_colon(s);
        report(i, at, "no-colon", message);
        flag(i);
        return;
      }
    }
    if ((s.starts_with("func ") || s.starts_with("def ")) &&
        s.find('(') != std::string_view::npos) {
      std::string message =
          "a function header must end with ':': this line defines no function and does nothing";
      if (block_below) message += ", and " + below;
      report(i, at, "no-colon", message + comment_after_colon(s));
      flag(i);
      return;
    }
    // "x++" and "x--" read x, add or subtract null and discard the result.
    std::string_view trimmed = trim(s);
    if (trimmed.size() > 2 && (trimmed.ends_with("++") || trimmed.ends_with("--")) &&
        readable_name(trim(trimmed.substr(0, trimmed.size() - 2)))) {
      std::string name(trim(trimmed.substr(0, trimmed.size() - 2)));
      char op = trimmed.back();
      report(i, at, "no-such-operator",
             "there is no '" + std::string(2, op) + "' operator: this line computes " + name + " " +
                 op + " null, discards it and leaves " + quoted(name) + " unchanged; write " +
                 quoted(name + " = " + name + " " + op + " 1"));
      flag(i);
    }
  }

  void check_assignment(std::size_t i) {
    const Statement& st = stmts_[i];
    std::string_view line = text(i);
    std::string target(line.substr(st.target.from, st.target.to - st.target.from));
    if (readable_name(target)) return;
    if (!target.empty() &&
        std::string_view("+-*/%").find(target.back()) != std::string_view::npos) {
      std::string name(trim(std::string_view(target).substr(0, target.size() - 1)));
      if (readable_name(name)) {
        std::string value(trim(line.substr(st.expr.from, st.expr.to - st.expr.from)));
        std::string op(1, target.back());
        report(i, st.target.from, "compound-assignment",
               "there is no '" + op + "=': this line stores " + quoted(value) +
                   " in a new variable named " + quoted(target) + " and leaves " + quoted(name) +
                   " unchanged; write " + quoted(name + " = " + name + " " + op + " " + value));
        flag(i);
        return;
      }
    }
    std::string message;
    if (target.empty()) {
      message = "this line assigns to an empty name, which nothing can read";
    } else if (target.find('[') != std::string::npos) {
      message = "there are no lists or indexing: this line stores the value in a variable named " +
                quoted(target) + ", which no expression can read";
    } else if (target == "true" || target == "True" || target == "false" || target == "False") {
      message = quoted(target) + " always reads as the literal, never as this variable";
    } else {
      message = "this line stores the value in a variable named " + quoted(target) +
                ", which no expression can read: a name is a letter or '_' followed by letters, "
                "digits, '_' and '.'";
      if (target.starts_with("not")) message += ", and a leading 'not' reads as the operator";
    }
    report(i, st.target.from, "bad-name", message);
    flag(i);
  }

  static std::string more_args_hint(std::string_view name) {
    if (name == "min" || name == "max") {
      return "; for more values nest the calls, as in " + std::string(name) + "(a, " +
             std::string(name) + "(b, c))";
    }
    return "";
  }

  void check_calls(std::size_t i, const ExprReading& r) {
    std::set<std::string> said;  // one report per callee and line
    for (const CallUse& call : r.calls) {
      std::size_t nargs = call.args.size();
      if (builtin_for(call.name, nargs) == nullptr && !said.insert(call.name).second) continue;
      if (call.more_args) {
        report(i, call.at, "too-many-args",
               quoted(call.name) + " is given more than " + std::to_string(kMaxCallArgs) +
                   " arguments: only the first 32 are evaluated, and the text of the rest is "
                   "read as part of the enclosing expression");
      }
      if (const Builtin* row = builtin_for(call.name, nargs)) {
        check_writer(i, call, *row);
        std::size_t most = row_of(*row).max_args;
        if (!call.more_args && nargs > most) {
          report(i, call.args[most].from, "too-many-args",
                 quoted(call.name) + " takes " + count_word(most, "argument", "arguments") +
                     " and this call gives " + std::to_string(nargs) + ": " +
                     (nargs - most == 1 ? "the last one is"
                                        : "the last " + std::to_string(nargs - most) + " are") +
                     " evaluated and ignored" + more_args_hint(row->name));
        }
        continue;
      }
      if (flagged_[i] && call.at == stmts_[i].body) continue;  // said by the form check
      if (const Function* fn = function_named(call.name)) {
        if (auto pp = path_params_.find(fn->name); pp != path_params_.end()) {
          for (const auto& [k, writer] : pp->second) {
            if (k < nargs) check_folder(i, call.args[k], writer);
          }
        }
        std::size_t wanted = 0;
        for (const std::string& param : fn->params) wanted += param.empty() ? 0 : 1;
        if (nargs > fn->params.size() && !call.more_args && fn->params.size() < kMaxParams) {
          report(i, call.args[fn->params.size()].from, "too-many-args",
                 quoted(call.name) + " has " +
                     count_word(fn->params.size(), "parameter", "parameters") +
                     " and this call gives " + std::to_string(nargs) + ": " +
                     (nargs - fn->params.size() == 1
                          ? "the last argument is"
                          : "the last " + std::to_string(nargs - fn->params.size()) +
                                " arguments are") +
                     " evaluated and ignored");
        }
        if (nargs < wanted) {
          std::string missing;
          for (std::size_t k = nargs; k < fn->params.size(); ++k) {
            if (fn->params[k].empty()) continue;
            if (!missing.empty()) missing += ", ";
            missing += fn->params[k];
          }
          report(i, call.at, "too-few-args",
                 quoted(call.name) + " has " + count_word(wanted, "parameter", "parameters") +
                     " and this call gives " + std::to_string(nargs) + ": " + missing +
                     (nargs + 1 == wanted ? " is" : " are") + " null in its body");
        }
        continue;
      }
      if (const Builtin* row = builtin_named(call.name)) {
        report(i, call.at, "too-few-args",
               quoted(call.name) + " needs at least " +
                   count_word(row->min_args, "argument", "arguments") + " and this call gives " +
                   std::to_string(nargs) +
                   ": it is not the built-in, reaches nothing and yields null");
        continue;
      }
      std::string message = "no built-in or function is named " + quoted(call.name) +
                            ": the call yields null (its arguments are still evaluated)";
      auto inner = nested_.find(call.name);
      std::string guess = suggest(call.name, callable_);
      if (inner != nested_.end()) {
        message += "; the header of " + quoted(call.name) + " stands inside the body of " +
                   quoted(funcs_[inner->second].name) +
                   ", and headers inside a function body never define a function";
      } else if (!guess.empty()) {
        message += "; did you mean " + quoted(guess) + "?";
      }
      report(i, call.at, "unknown-call", message);
    }
  }

  // The argument names of the writers whose numbers are easily given in the wrong order.
  static std::string argument_order(std::string_view name) {
    if (name == "wendrel.write_wav") {
      return " (its arguments: path, seconds, base_hz, phase, depth, gain, sample_rate, voices)";
    }
    if (name == "audio.write_groove_wav") {
      return " (its arguments: path, seconds, base_hz, phase, gain, sample_rate)";
    }
    if (name == "wendrel.write_frame") {
      return " (its arguments: path, width, height, t, phase, offset, terms)";
    }
    return "";
  }

  // The text a path argument is known to begin with: its leading literal, also through
  // names that one line at the top level assigns before this line.
  std::optional<std::string> known_prefix(std::size_t use, std::string_view arg) const {
    std::string_view s = trim(arg);
    for (int step = 0; step < 4; ++step) {
      if (s.empty()) return std::nullopt;
      if (s[0] == '\'' || s[0] == '"') {
        std::string out;
        for (std::size_t k = 1; k < s.size(); ++k) {
          if (s[k] == s[0]) return out;
          if (s[k] == '\\' && k + 1 < s.size()) {
            ++k;
            out.push_back(s[k] == 'n' ? '\n' : s[k] == 't' ? '\t' : s[k]);
            continue;
          }
          out.push_back(s[k]);
        }
        return std::nullopt;
      }
      std::size_t end = 0;
      while (end < s.size() &&
             (std::isalnum(static_cast<unsigned char>(s[end])) || s[end] == '_' || s[end] == '.')) {
        ++end;
      }
      std::string name(s.substr(0, end));
      std::string_view after = trim(s.substr(end));
      if (!readable_name(name) || is_param(use, name)) return std::nullopt;
      if (!after.empty() && !after.starts_with("+")) return std::nullopt;
      std::optional<std::size_t> a = single_assignment(name);
      if (!a || !runs_before(*a, use)) return std::nullopt;
      std::string_view rhs = span_text(*a, stmts_[*a].expr);
      if (!after.empty() && (rhs.empty() || (rhs[0] != '\'' && rhs[0] != '"'))) return std::nullopt;
      if (!after.empty() && rhs.find('+') != std::string_view::npos) return std::nullopt;
      s = rhs;
      use = *a;
    }
    return std::nullopt;
  }

  // A path into a folder that does not exist: the writer cannot open its file.
  void check_folder(std::size_t i, Span arg, std::string_view writer) {
    std::optional<std::string> prefix =
        known_prefix(i, text(i).substr(arg.from, arg.to - arg.from));
    if (!prefix) return;
    std::size_t slash = prefix->rfind('/');
    if (slash == std::string::npos || slash == 0) return;
    std::string dir = prefix->substr(0, slash);
    if (is_directory(dir)) return;
    std::string where = dir.starts_with("/") ? "" : " below the working directory";
    std::string beside = is_directory(beside_script(dir)) ? "; run the script from its own "
                                                            "folder, which has one"
                                                          : "";
    report(i, arg.from, "writer-args",
           "there is no folder " + quoted(dir) + where + ": " + quoted(writer) +
               " cannot open its file and yields false (paths are relative to the "
               "working directory, not to the script)" +
               beside);
  }

  // A value that is a number whenever the line runs: a number literal, a constant name, a
  // call of a built-in that gives a number, or arithmetic without texts.
  bool is_numeric(std::size_t i, std::string_view s) const {
    s = trim(s);
    if (std::optional<Constant> c = constant_at(i, s)) return c->kind != Constant::Text;
    if (s.empty() || s.find('\'') != std::string_view::npos ||
        s.find('"') != std::string_view::npos || s.find('+') != std::string_view::npos) {
      return false;
    }
    if (readable_name(s)) {
      std::string name(s);
      if (is_param(i, name)) return false;
      auto known = numeric_names_.find(name);
      if (known != numeric_names_.end()) return known->second;
      auto it = assignments_.find(name);
      bool numeric = it != assignments_.end() &&
                     std::all_of(it->second.begin(), it->second.end(),
                                 [&](std::size_t a) { return numeric_rhs(a, name); });
      numeric_names_.emplace(std::move(name), numeric);
      return numeric;
    }
    ExprReading r = reader_.read(s, 0, s.size());
    if (r.stop != s.size() || !r.odd.empty() || !numeric_calls(r)) return false;
    if (r.calls.size() == 1 && r.calls[0].at == 0 && s.back() == ')') return true;
    return s.find_first_of("*/-%") != std::string_view::npos;
  }

  bool numeric_calls(const ExprReading& r) const {
    for (const CallUse& call : r.calls) {
      const Builtin* row = builtin_for(call.name, call.args.size());
      if (row == nullptr || row->result != Kind::Num) return false;
    }
    return true;
  }

  // The value line a assigns to `name` is a number: no texts, no calls but numeric built-ins,
  // and no names but the variable itself, the predefined ones and names only ever assigned
  // number literals.
  bool numeric_rhs(std::size_t a, const std::string& name) const {
    std::string_view rhs = span_text(a, stmts_[a].expr);
    const ExprReading& r = readings_[a];
    if (rhs.empty() || !r.odd.empty() || !numeric_calls(r)) return false;
    // What a numeric built-in is given does not change what it gives: grep.count(song, 'C').
    auto in_arguments = [&r](std::size_t at) {
      for (const CallUse& call : r.calls) {
        for (const Span& arg : call.args) {
          if (at >= arg.from && at < arg.to) return true;
        }
      }
      return false;
    };
    const std::size_t from = static_cast<std::size_t>(rhs.data() - text(a).data());
    for (std::size_t k = 0; k < rhs.size(); ++k) {
      if ((rhs[k] == '\'' || rhs[k] == '"') && !in_arguments(from + k)) return false;
    }
    for (const NameUse& use : r.names) {
      if (use.name == name || in_arguments(use.at)) continue;
      if (is_predefined(use.name)) continue;
      if (!only_plain_numbers(use.name)) return false;
    }
    return true;
  }

  // Every line that assigns `name` assigns a plain number (see plain_number).
  bool only_plain_numbers(const std::string& name) const {
    auto known = plain_names_.find(name);
    if (known != plain_names_.end()) return known->second;
    auto it = assignments_.find(name);
    bool plain = it != assignments_.end() &&
                 std::all_of(it->second.begin(), it->second.end(),
                             [&](std::size_t b) { return plain_number(b); });
    plain_names_.emplace(name, plain);
    return plain;
  }

  // Line b assigns a number literal, or a numeric built-in's value of arguments without texts
  // or names (num(input()), sqrt(2)).
  bool plain_number(std::size_t b) const {
    std::string_view rhs = span_text(b, stmts_[b].expr);
    std::optional<Constant> c = constant_of(rhs);
    if (c) return c->kind == Constant::Number;
    const ExprReading& r = readings_[b];
    if (rhs.empty() || rhs.back() != ')' || r.calls.empty() || !r.odd.empty()) return false;
    // One call of a numeric built-in that the whole value is: num(input()), sqrt(2).
    const CallUse& outer = r.calls[0];
    const Builtin* row = builtin_for(outer.name, outer.args.size());
    std::size_t end = static_cast<std::size_t>(rhs.data() - text(b).data()) + rhs.size();
    return row != nullptr && row->result == Kind::Num && !outer.args.empty() &&
           trim(text(b).substr(outer.args.back().to, end - outer.args.back().to)) == ")";
  }

  // Writer calls whose constant arguments the writer refuses: it yields false and writes no file.
  void check_writer(std::size_t i, const CallUse& call, const Builtin& row) {
    std::string_view name = row.name;
    bool writes = name == "fs.write_text" || name == "audio.write_groove_wav" ||
                  name.starts_with("wendrel.write_");
    if (!writes) return;
    std::string_view line = text(i);
    std::map<std::size_t, std::string> via;  // argument -> the name its constant came through
    auto arg = [&](std::size_t k) -> std::optional<Constant> {
      if (k >= call.args.size()) return std::nullopt;
      std::string name;
      std::optional<Constant> c = constant_at(
          i, line.substr(call.args[k].from, call.args[k].to - call.args[k].from), &name);
      if (c && !name.empty()) via[k] = name + " is " + text_of(*c);
      return c;
    };
    auto refuse = [&](std::size_t k, const std::string& why) {
      std::string note = via.count(k) ? " (" + via[k] + ")" : "";
      report(i, k < call.args.size() ? call.args[k].from : call.at, "writer-args",
             quoted(name) + " refuses " + why + note + ": it yields false and writes no file" +
                 argument_order(name));
    };
    if (std::optional<Constant> path = arg(0)) {
      if (path->kind != Constant::Text) {
        refuse(0, "a path that is not a string (it reads as the empty path)");
      } else if (path->text.empty()) {
        refuse(0, "the empty path");
      }
    }
    if (!call.args.empty()) check_folder(i, call.args[0], name);
    if (name == "fs.write_text" && call.args.size() >= 2) {
      std::string_view content = span_text(i, call.args[1]);
      if (is_numeric(i, content)) {
        report(i, call.args[1].from, "text-number",
               "'fs.write_text' writes only a text: " + quoted(content) +
                   " is a number, and a number as the content leaves the file empty; write "
                   "str(" +
                   std::string(content) + ")");
      }
    }
    auto number_arg = [&](std::size_t k) -> std::optional<double> {
      std::optional<Constant> c = arg(k);
      if (!c) return std::nullopt;
      return number_of(*c);
    };
    auto integer_arg = [&](std::size_t k) -> std::optional<std::int64_t> {
      std::optional<Constant> c = arg(k);
      if (!c) return std::nullopt;
      return integer_of(*c);
    };
    auto samples = [&](std::size_t seconds_at, std::size_t rate_at) {
      std::optional<double> seconds = number_arg(seconds_at);
      std::optional<std::int64_t> rate = integer_arg(rate_at);
      if (seconds && *seconds <= 0) return refuse(seconds_at, "a length in seconds of 0 or less");
      if (rate && *rate < 8000) return refuse(rate_at, "a sample rate below 8000");
      if (seconds && rate &&
          *seconds * static_cast<double>(*rate) >= QOR_WENDREL_WAV_SAMPLE_LIMIT) {
        refuse(seconds_at, "more samples than a WAV file holds");
      }
    };
    if (name == "wendrel.write_wav") samples(1, 6);
    if (name == "audio.write_groove_wav") samples(1, 5);
    if (name == "wendrel.write_frame") {
      for (std::size_t k : {1u, 2u}) {
        std::optional<std::int64_t> size = integer_arg(k);
        if (size && *size <= 0)
          refuse(k, k == 1 ? "a width of 0 or less" : "a height of 0 or less");
      }
    }
    if (name == "wendrel.write_midi") {
      std::optional<double> bpm = number_arg(1);
      if (bpm && !(*bpm > 0)) refuse(1, "a tempo of 0 or less");
    }
  }

  void check_names(std::size_t i, const ExprReading& r) {
    std::string_view line = text(i);
    std::set<std::string> said;
    for (const NameUse& use : r.names) {
      if (use.name == "null" || assigned_.count(use.name) > 0) continue;
      if (flagged_[i] && use.at == stmts_[i].body) continue;  // said by the form check
      if (!said.insert(use.name).second) continue;
      std::string message =
          quoted(use.name) +
          " is read here, but no line of the program assigns it: it reads as null";
      if (use.name == "program" && !header_assigns_.empty()) {
        message = "'program' is read here, but " + where(header_assigns_[0]) +
                  ", which looks like its assignment, is a program header and assigns nothing: "
                  "it reads as null";
        report(i, use.at, "undefined-name", message);
        continue;
      }
      if (use.at >= 3 && line.substr(use.at - 3, 3) == "not" && !use.name.empty() &&
          (use.name[0] == '_' || use.name[0] == '.')) {
        message += "; " + quoted("not" + use.name) + " reads as " + quoted("not " + use.name);
      } else if (use.at >= 2 && line.substr(use.at - 2, 2) == "or" && use.name[0] == '_') {
        message += "; " + quoted("or" + use.name) + " reads as " + quoted("or " + use.name);
      } else if (use.at >= 3 && line.substr(use.at - 3, 3) == "and" && use.name[0] == '_') {
        message += "; " + quoted("and" + use.name) + " reads as " + quoted("and " + use.name);
      } else if (function_named(use.name) != nullptr || builtin_named(use.name) != nullptr) {
        message += "; " + quoted(use.name) +
                   " is a function, and only a name followed by '(' "
                   "calls it: write " +
                   quoted(use.name + "()");
      } else {
        // A misspelt keyword at the start of a statement reads as a name.
        static const std::vector<std::string> kKeywords = {"print",  "return", "while", "let",
                                                           "import", "func",   "def",   "program"};
        std::size_t budget = kKeywords.size();
        std::string guess = use.at == stmts_[i].body && use.name.size() >= 3
                                ? closest_name(use.name, kKeywords, budget)
                                : "";
        if (!guess.empty()) flag(i);  // the rest of the line follows from the misspelling
        if (guess.empty()) guess = suggest(use.name, assigned_list_);
        if (!guess.empty()) message += "; did you mean " + quoted(guess) + "?";
      }
      report(i, use.at, "undefined-name", message);
    }
  }

  // A text opened with one quote that holds the other quote just before a ',' or ')': it was
  // meant to end there, and it goes on to the next quote of its own kind.
  void check_quote_pairs(std::size_t i) {
    const Statement& st = stmts_[i];
    std::string_view line = text(i);
    // Only when the reading breaks off: a text such as '", "' that a line joins on purpose
    // leaves nothing unread.
    std::string_view tail = trim(line.substr(readings_[i].stop, st.expr.to - readings_[i].stop));
    if (tail.empty() || tail[0] == '#') return;
    for (std::size_t k = st.expr.from; k < st.expr.to; ++k) {
      char quote = line[k];
      if (quote != '\'' && quote != '"') continue;
      char other = quote == '\'' ? '"' : '\'';
      std::size_t close = k + 1;
      while (close < st.expr.to && line[close] != quote) close += line[close] == '\\' ? 2 : 1;
      if (close >= st.expr.to) return;
      std::string_view inner = line.substr(k + 1, close - k - 1);
      std::size_t o = inner.find(other);
      if (o != std::string_view::npos) {
        std::string_view after = trim_left(inner.substr(o + 1));
        if (after.starts_with(",") || after.starts_with(")")) {
          report(i, k, "unclosed-text",
                 std::string("this text opens with ") + quote + " but is closed with " + other +
                     ": a text ends only at the quote it opens with, so it takes in " +
                     quoted(inner.substr(o)) + " and ends at the next " + quote +
                     "; close it with " + quote);
          flag(i);
          unclosed_[i] = true;  // what the calls on the line get follows from it
          return;
        }
      }
      k = close;
    }
  }

  // "fmt % hz" where one line assigns fmt a text holding a '%': the format operator again.
  void check_format_names(std::size_t i) {
    const Statement& st = stmts_[i];
    std::string_view line = text(i);
    char quote = 0;
    for (std::size_t k = st.expr.from; k < st.expr.to; ++k) {
      char c = line[k];
      if (quote != 0) {
        if (c == '\\') ++k;
        else if (c == quote) quote = 0;
        continue;
      }
      if (c == '\'' || c == '"') quote = c;
      if (c != '%') continue;
      std::size_t end = k;
      while (end > st.expr.from && is_space(static_cast<unsigned char>(line[end - 1]))) --end;
      std::size_t start = end;
      while (start > st.expr.from && (std::isalnum(static_cast<unsigned char>(line[start - 1])) ||
                                      line[start - 1] == '_' || line[start - 1] == '.')) {
        --start;
      }
      std::string name(line.substr(start, end - start));
      if (!readable_name(name)) continue;
      std::optional<Constant> value = constant_at(i, name);
      if (!value || value->kind != Constant::Text || value->text.find('%') == std::string::npos) {
        continue;
      }
      report(i, k, "no-such-operator",
             "there is no format operator: " + quoted(name) + " holds the text " +
                 quoted(value->text) +
                 ", and a text % a value is the remainder of two numbers (the text reads as its "
                 "leading number), so this gives 0 or nan; build the text with '+'");
      flag(i);
      return;
    }
  }

  void check_odd_forms(std::size_t i, const ExprReading& r) {
    for (const OddForm& odd : r.odd) {
      switch (odd.kind) {
        case OddForm::DoubleStar:
          report(i, odd.at, "no-such-operator",
                 "there is no '**': 'a ** b' reads as a * null * b, which is 0; write 'pow(a, b)'");
          break;
        case OddForm::DoubleSlash:
          report(i, odd.at, "no-such-operator",
                 "there is no '//': 'a // b' reads as a / null / b, a division by zero that "
                 "gives inf, -inf or nan; for a whole quotient write '(a - a % b) / b'");
          break;
        case OddForm::ListLiteral:
          report(i, odd.at, "no-such-operator",
                 "there are no list literals: '[' starts no value, so this reads as null and the "
                 "rest of the expression is ignored");
          flag(i);
          break;
        case OddForm::Unclosed: {
          std::string_view line = text(i);
          char quote = line[odd.at];
          char other = quote == '\'' ? '"' : '\'';
          std::string rest(line.substr(odd.at));
          std::string message;
          if (rest.find(other, 1) != std::string::npos) {
            message = std::string("this text opens with ") + quote + " but is closed with " +
                      other + ": a text ends only at the quote it opens with, so the " + other +
                      " is an ordinary character and the text runs to the end of the line, "
                      "taking in all after it; close it with " + quote;
          } else {
            message = std::string(
                          "this text is never closed: it runs to the end of the line and "
                          "takes in all that follows; close it with ") +
                      quote;
          }
          report(i, odd.at, "unclosed-text", message);
          flag(i);
          break;
        }
        case OddForm::FormatText:
          report(i, odd.at, "no-such-operator",
                 "there is no format operator: a text % a value is the remainder of two numbers, "
                 "and a text reads as its leading number (0 for most texts), so this gives 0 or "
                 "nan; build the text with '+', as in 'tone at ' + hz + ' Hz'");
          flag(i);
          break;
        case OddForm::MapLiteral:
          report(i, odd.at, "no-such-operator",
                 "there are no map literals: '{' starts no value, so this reads as null and the "
                 "rest of the expression is ignored");
          flag(i);
          break;
      }
    }
  }

  void check_unread_tail(std::size_t i, const ExprReading& r) {
    if (flagged_[i]) return;
    const Statement& st = stmts_[i];
    std::string_view line = text(i);
    std::string_view tail = trim(line.substr(r.stop, st.expr.to - r.stop));
    if (tail.empty() || tail[0] == '#') return;
    std::size_t at = static_cast<std::size_t>(tail.data() - line.data());
    std::string message;
    if (tail[0] == '[') {
      message = "there is no indexing: " + quoted(tail) + " is never read";
    } else if (tail[0] == ';') {
      message = "a line holds one statement: " + quoted(tail) + " is never read";
    } else if (tail[0] == '=') {
      message = "there is no '=' inside an expression: " + quoted(tail) + " is never read";
    } else if (tail[0] == '>' && trim(line.substr(0, at)).ends_with("<")) {
      std::size_t lt = at;
      while (lt > 0 && is_space(static_cast<unsigned char>(line[lt - 1]))) --lt;
      --lt;
      report(i, lt, "no-such-operator",
             "there is no '<>': write '!='; this line compares with '<' against null and never "
             "reads " +
                 quoted(tail));
      return;
    } else if (tail[0] == '<' || tail[0] == '>' || tail.starts_with("==") ||
               tail.starts_with("!=")) {
      message = "only one comparison is applied: " + quoted(tail) +
                " is never read; join "
                "comparisons with 'and'";
    } else {
      message = "the expression ends before " + quoted(tail) + ", which is never read";
    }
    report(i, at, "ignored-text", message);
  }

  // An expression statement without a call computes a value and discards it.
  void check_no_effect(std::size_t i, const ExprReading& r) {
    const Statement& st = stmts_[i];
    std::string_view line = text(i);
    std::string_view s = trim(line.substr(st.expr.from, st.expr.to - st.expr.from));
    std::string message = "this line has no effect: it computes a value and discards it";
    std::size_t eq = s.find("==");
    if (eq != std::string_view::npos && r.names.size() >= 1 &&
        readable_name(trim(s.substr(0, eq)))) {
      message += "; an assignment is written " + quoted(std::string(trim(s.substr(0, eq))) + " = " +
                                                        std::string(trim(s.substr(eq + 2))));
    }
    report(i, st.expr.from, "no-effect", message);
  }

  // A while whose condition can never change: once it holds, the block runs 1,000,000 times.
  void check_loop(std::size_t i, const ExprReading& cond) {
    for (const CallUse& call : cond.calls) {
      const Builtin* row = builtin_for(call.name, call.args.size());
      if (row == nullptr) {
        if (function_named(call.name) != nullptr) return;
        continue;
      }
      std::string_view name = row->name;
      if (name == "input" || name.starts_with("fs.") || name == "sleep" || name == "env.get" ||
          name.starts_with("wendrel.write") || name == "audio.write_groove_wav") {
        return;
      }
    }
    std::set<std::string> changed;
    for (std::size_t j = i + 1; j < block_end_[i]; ++j) {
      const Statement& st = stmts_[j];
      if (st.form == Form::Return || st.form == Form::ReturnValue) return;
      if (st.form == Form::Assign) {
        changed.insert(std::string(text(j).substr(st.target.from, st.target.to - st.target.from)));
      }
    }
    const Statement& st = stmts_[i];
    std::string_view line = text(i);
    if (cond.names.empty()) {
      std::optional<Constant> c = constant_of(line.substr(st.expr.from, st.expr.to - st.expr.from));
      if (!c || !cond.calls.empty()) return;
      bool truth = c->kind == Constant::Text ? !c->text.empty() : c->number != 0;
      if (!truth) return;
      report(i, st.expr.from, "endless-loop",
             "the condition reads no variable and is always true, and the block holds no "
             "return: the block runs 1,000,000 times and then the loop stops silently");
      return;
    }
    std::string names;
    bool any_assigned = false;  // names no line assigns are reported as such
    for (const NameUse& use : cond.names) any_assigned |= assigned_.count(use.name) > 0;
    if (!any_assigned) return;
    for (const NameUse& use : cond.names) {
      if (changed.count(use.name) > 0) return;
      if (names.find(quoted(use.name)) != std::string::npos) continue;
      if (!names.empty()) names += ", ";
      names += quoted(use.name);
    }
    report(i, st.expr.from, "endless-loop",
           "the block never assigns " + names +
               ", which the condition reads: once the condition holds, the block runs "
               "1,000,000 times and then the loop stops silently");
  }

  // --- what every line reads, and where it stands ---------------------------------------

  void read_lines() {
    ReadBounds bounds;
    bounds.names = bounds.calls = kMaxKeptPerLine;
    bounds.odd = kMaxReportsPerLine;
    bounds.distinct = true;
    readings_.resize(n_);
    unclosed_.assign(n_, false);
    for (std::size_t i = 0; i < n_; ++i) {
      const Statement& st = stmts_[i];
      if (st.form == Form::Assign) assignments_[target_of(i)].push_back(i);
      if (st.form == Form::ProgramHeader) {
        std::string_view rest = trim(trim(text(i)).substr(8));
        if (rest.starts_with("=") && !rest.starts_with("==")) header_assigns_.push_back(i);
      }
      if (!st.has_expr) continue;
      readings_[i] = reader_.read(text(i), st.expr.from, st.expr.to, bounds);
      for (const OddForm& odd : readings_[i].odd)
        unclosed_[i] = unclosed_[i] || odd.kind == OddForm::Unclosed;
    }
  }

  std::string target_of(std::size_t i) const {
    const Statement& st = stmts_[i];
    return std::string(text(i).substr(st.target.from, st.target.to - st.target.from));
  }

  std::string_view span_text(std::size_t i, Span sp) const {
    return trim(text(i).substr(sp.from, sp.to - sp.from));
  }

  // The innermost if, while or function header whose block holds each line.
  void compute_parents() {
    parent_.assign(n_, kNone);
    std::vector<std::size_t> open;
    for (std::size_t j = 0; j < n_; ++j) {
      while (!open.empty() && block_end_[open.back()] <= j) open.pop_back();
      if (!open.empty()) parent_[j] = open.back();
      if (opens_block(stmts_[j])) open.push_back(j);
    }
    // Which blocks hold an if: each if marks its enclosing headers, up to one marked before.
    holds_if_.assign(n_, false);
    for (std::size_t j = 0; j < n_; ++j) {
      if (stmts_[j].form != Form::If) continue;
      for (std::size_t h = parent_[j]; h != kNone && !holds_if_[h]; h = parent_[h]) holds_if_[h] = true;
    }
    // A function header inside a body registers nothing: the body it stands in is the one.
    func_of_.assign(n_, kNone);
    for (std::size_t j = 0; j < n_; ++j) {
      std::size_t h = parent_[j];
      if (h == kNone) continue;
      bool registered =
          stmts_[h].form == Form::FuncDef && first_func_line_.count(h) > 0 && func_of_[h] == kNone;
      func_of_[j] = registered ? h : func_of_[h];
    }
  }

  // The registered function whose body holds line j, or kNone.
  std::size_t function_of(std::size_t j) const { return func_of_[j]; }

  const Function* function_at(std::size_t header) const {
    for (const Function& fn : funcs_) {
      if (fn.line == header) return &fn;
    }
    return nullptr;
  }

  bool is_param(std::size_t j, const std::string& name) const {
    std::size_t f = function_of(j);
    if (f == kNone) return false;
    const Function* fn = function_at(f);
    return fn != nullptr &&
           std::find(fn->params.begin(), fn->params.end(), name) != fn->params.end();
  }

  // True when line a runs, every time, before line `use` runs: a is at the top level before it,
  // or earlier in a block that holds `use` (a loop's body: in the same run of it), within the
  // same function.
  bool runs_before(std::size_t a, std::size_t use) const {
    if (a >= use) return false;
    if (parent_[a] == kNone) return true;
    if (function_of(a) != function_of(use)) return false;
    for (std::size_t h = parent_[use]; h != kNone && h >= parent_[a]; h = parent_[h]) {
      if (h == parent_[a]) return true;
    }
    return false;
  }

  // The one line assigning `name`, when exactly one line of the program does.
  std::optional<std::size_t> single_assignment(const std::string& name) const {
    auto it = assignments_.find(name);
    if (it == assignments_.end() || it->second.size() != 1) return std::nullopt;
    return it->second[0];
  }

  // The constant value of an argument: a literal, or a name that one line at the top level,
  // before line `use`, assigns a literal (so it holds that value whenever `use` runs).
  std::optional<Constant> constant_at(std::size_t use, std::string_view arg,
                                      std::string* via = nullptr) const {
    std::string_view s = trim(arg);
    if (std::optional<Constant> c = constant_of(s)) return c;
    std::string name(s);
    if (!readable_name(name) || is_param(use, name)) return std::nullopt;
    std::optional<std::size_t> a = single_assignment(name);
    if (!a || !runs_before(*a, use)) return std::nullopt;
    std::optional<Constant> c = constant_of(span_text(*a, stmts_[*a].expr));
    if (c && via != nullptr) *via = name;
    return c;
  }

  // --- indentation --------------------------------------------------------------------------

  // The width of the block's first line of code, which its other lines are read against.
  int body_width(std::size_t h) const {
    for (std::size_t j = h + 1; j < block_end_[h]; ++j) {
      if (is_code(stmts_[j]) && !trim(text(j)).empty()) return indent_[j];
    }
    return -1;
  }

  // The step by which most blocks are indented under their headers.
  int common_step() const {
    std::map<int, std::size_t> steps;
    for (std::size_t h = 0; h < n_; ++h) {
      if (!opens_block(stmts_[h])) continue;
      int body = body_width(h);
      if (body > indent_[h]) ++steps[body - indent_[h]];
    }
    int best = 0;
    std::size_t most = 0;
    for (const auto& [step, count] : steps) {
      if (count > most) best = step, most = count;
    }
    return best;
  }

  void check_indentation() {
    int step = common_step();
    // Whether the file's own lines are indented with blanks or with tabs, for the most part.
    for (std::size_t q = 0; q < n_; ++q) {
      std::string_view line = text(q);
      if (!is_code(stmts_[q]) || trim(line).empty() || p_.lines[q].from_library) continue;
      std::string_view lead = line.substr(0, line.size() - trim_left(line).size());
      if (lead.find('\t') != std::string_view::npos) {
        ++tab_lines_;
      } else if (!lead.empty()) {
        ++blank_lines_;
        blank_widths_.insert(indent_[q]);
      }
    }
    std::set<std::size_t> first_said;
    for (std::size_t q = 0; q < n_; ++q) {
      if (!is_code(stmts_[q]) || trim(text(q)).empty() || p_.lines[q].from_library) continue;
      if (check_tabs(q)) continue;
      std::size_t h = parent_[q];
      if (h == kNone || flagged_[q]) continue;
      int body = body_width(h);
      if (body < 0 || indent_[q] >= body || indent_[q] <= indent_[h]) continue;
      std::string head = quoted(trim(text(h)));
      std::string what = stmts_[h].form == Form::If ? ", so it runs only when that condition holds"
                         : stmts_[h].form == Form::While
                             ? ", so it runs with every run of that loop"
                             : ", in that function's body";
      report(q, 0, "indent",
             "this line is indented " + std::to_string(indent_[q]) + ", between " + head + " at " +
                 where(h) + " (" + std::to_string(indent_[h]) + ") and its block (" +
                 std::to_string(body) + "): it is still part of that block" + what +
                 "; indent it " + std::to_string(body) + " to stay in the block, or " +
                 std::to_string(indent_[h]) + " to leave it");
      // The block's first line went deeper than the program's step, and this one did not.
      if (indent_[q] - indent_[h] != step || body - indent_[h] == step) continue;
      std::size_t first = h + 1;
      while (first < block_end_[h] && (!is_code(stmts_[first]) || trim(text(first)).empty()))
        ++first;
      if (first >= block_end_[h] || !first_said.insert(first).second) continue;
      report(first, 0, "indent",
             "this line is indented " + std::to_string(body) + ", " +
                 std::to_string(body - indent_[h]) + " deeper than " + head +
                 ", where the other blocks of the program are " + std::to_string(step) +
                 " deeper: it sets the block's width to " + std::to_string(body) + ", and " +
                 where(q) + ", at " + std::to_string(indent_[q]) +
                 ", matches no open block; indent this line " + std::to_string(indent_[h] + step));
    }
  }

  // A line whose blanks and tabs show another width than the language counts.
  bool check_tabs(std::size_t q) {
    std::string_view line = text(q);
    bool tab = false, blank = false;
    int at4 = 0, at8 = 0;
    for (char c : line) {
      if (c == ' ') {
        blank = true;
        ++at4;
        ++at8;
      } else if (c == '\t') {
        tab = true;
        at4 = (at4 / 4 + 1) * 4;
        at8 = (at8 / 8 + 1) * 8;
      } else {
        break;
      }
    }
    int width = indent_[q];
    // A tab among lines of blanks misleads where it looks like a width those lines use.
    if (tab && !blank && width != at8 && blank_lines_ >= tab_lines_ && blank_widths_.count(at8)) {
      report(q, 0, "indent",
             "this line is indented with tabs, which the language counts as 4 blanks each (width " +
                 std::to_string(width) +
                 "), while the other lines of the file are indented with blanks: an editor with "
                 "tab stops every 8 shows it at " +
                 std::to_string(at8) +
                 ", and the blocks follow the width; indent it with blanks like the rest");
      return true;
    }
    if (!tab || !blank || (width == at4 && width == at8)) return false;
    int shown = width != at8 ? at8 : at4;
    report(q, 0, "indent",
           "this line's indentation mixes tabs and blanks: the language counts every tab as 4 "
           "blanks, so its width is " +
               std::to_string(width) + ", but an editor with tab stops every " +
               (width != at8 ? "8" : "4") + " shows it at " + std::to_string(shown) +
               ", and the blocks follow the width; indent with blanks only, or with tabs only");
    return true;
  }

  // --- names assigned on some paths only --------------------------------------------------

  // The names the block of h assigns on any path, function bodies inside it left out.
  std::set<std::string> assigned_in(std::size_t h) const {
    std::set<std::string> names;
    flow_steps_ += block_end_[h] - h;
    for (std::size_t j = h + 1; j < block_end_[h]; ++j) {
      if (stmts_[j].form == Form::FuncDef) {
        j = block_end_[j] - 1;
        continue;
      }
      if (stmts_[j].form == Form::Assign) names.insert(target_of(j));
    }
    return names;
  }

  // What a condition is whenever its line runs, when that is known from literals and names
  // that one line assigns a literal.
  std::optional<bool> known_condition(std::size_t i) const {
    std::string_view c = span_text(i, stmts_[i].expr);
    if (std::optional<Constant> k = constant_at(i, c)) return truth_of(*k);
    static constexpr std::string_view kOps[] = {"==", "!=", ">=", "<=", ">", "<"};
    for (std::string_view op : kOps) {
      std::size_t at = c.find(op);
      if (at == std::string_view::npos || c.find('\'') < at || c.find('"') < at) continue;
      std::optional<Constant> a = constant_at(i, c.substr(0, at));
      std::optional<Constant> b = constant_at(i, c.substr(at + op.size()));
      if (!a || !b) return std::nullopt;
      if (op == "==" || op == "!=") return (text_of(*a) == text_of(*b)) == (op == "==");
      double x = number_of(*a), y = number_of(*b);
      if (op == ">=") return x >= y;
      if (op == "<=") return x <= y;
      if (op == ">") return x > y;
      return x < y;
    }
    return std::nullopt;
  }

  static bool truth_of(const Constant& c) {
    return c.kind == Constant::Text ? !c.text.empty() : c.number != 0;
  }
  static std::string text_of(const Constant& c) {
    if (c.kind == Constant::Text) return c.text;
    if (c.kind == Constant::Boolean) return c.number != 0 ? "true" : "false";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", c.number);
    return buf;
  }

  // "a OP b" split at its comparison, outside texts and brackets.
  struct Comparison {
    std::string left, op, right;
  };
  static std::optional<Comparison> comparison_of(std::string_view c) {
    char quote = 0;
    int depth = 0;
    for (std::size_t k = 0; k < c.size(); ++k) {
      char ch = c[k];
      if (quote) {
        if (ch == quote) quote = 0;
        continue;
      }
      if (ch == '\'' || ch == '"') quote = ch;
      if (ch == '(') ++depth;
      if (ch == ')') --depth;
      if (depth != 0 || std::string_view("=!<>").find(ch) == std::string_view::npos) continue;
      std::size_t len = k + 1 < c.size() && c[k + 1] == '=' ? 2 : 1;
      std::string op(c.substr(k, len));
      if (op == "=" || op == "!") return std::nullopt;
      return Comparison{std::string(trim(c.substr(0, k))), op,
                        std::string(trim(c.substr(k + len)))};
    }
    return std::nullopt;
  }

  // True when exactly one of the two conditions holds, whatever the values.
  static bool complementary(std::string_view a, std::string_view b) {
    auto strip_not = [](std::string_view s) -> std::optional<std::string_view> {
      if (!s.starts_with("not ") && !s.starts_with("!")) return std::nullopt;
      s = trim(s.substr(s[0] == '!' ? 1 : 4));
      if (s.size() >= 2 && s.front() == '(' && s.back() == ')') s = trim(s.substr(1, s.size() - 2));
      return s;
    };
    if (auto na = strip_not(a); na && *na == b) return true;
    if (auto nb = strip_not(b); nb && *nb == a) return true;
    std::optional<Comparison> x = comparison_of(a), y = comparison_of(b);
    if (!x || !y) return false;
    static const std::map<std::string, std::string> kNegated = {
        {"==", "!="}, {"!=", "=="}, {"<", ">="}, {">=", "<"}, {">", "<="}, {"<=", ">"}};
    static const std::map<std::string, std::string> kSwapped = {
        {"==", "=="}, {"!=", "!="}, {"<", ">"}, {">", "<"}, {"<=", ">="}, {">=", "<="}};
    if (!kNegated.count(x->op) || !kNegated.count(y->op)) return false;
    if (x->left == y->left && x->op == "==" && y->op == "==") {
      // n % 2 == 0 and n % 2 == 1; b == true and b == false.
      std::set<std::string> both{x->right, y->right};
      std::string_view l = x->left;
      bool parity = l.ends_with("% 2") || l.ends_with("%2");
      return (parity && both == std::set<std::string>{"0", "1"}) ||
             both == std::set<std::string>{"true", "false"};
    }
    // A count is 0 or more: "n == 0" and "n > 0" cover it.
    if (x->left == y->left && x->right == "0" && y->right == "0") {
      std::set<std::string> ops{x->op, y->op};
      if (ops == std::set<std::string>{"==", ">"}) return true;
    }
    if (x->left == y->left && x->right == y->right) return kNegated.at(x->op) == y->op;
    if (x->left == y->right && x->right == y->left) return kNegated.at(kSwapped.at(x->op)) == y->op;
    return false;
  }

  // Each block is read in order with the names that are sure to hold a value there; a name that
  // only ifs whose conditions may all fail assign is reported where the same block reads it.
  // What one block knows of its names: the line from which each is sure to hold a value, and
  // the first if that assigns a name on some paths only (for the blocks nested in it, which run
  // only where their header runs, such a name counts as given).
  struct BlockFlow {
    std::unordered_map<std::string, std::size_t> since;
    std::unordered_map<std::string, std::size_t> maybe_from;
  };

  // True when `name` holds a value on entering the block of header `h` (nested in `block`):
  // the enclosing blocks are asked in turn, each for the point where the inner one begins.
  bool given_at(std::size_t block, std::size_t h, const std::string& name) const {
    for (;;) {
      ++flow_steps_;
      auto it = flows_.find(block);
      if (it == flows_.end()) return false;
      auto s = it->second.since.find(name);
      if (s != it->second.since.end() && s->second < h) return true;
      auto m = it->second.maybe_from.find(name);
      if (m != it->second.maybe_from.end() && m->second < h) return true;
      if (block == kNone || stmts_[block].form == Form::FuncDef) return false;
      h = block;
      block = parent_[block];
    }
  }

  // Each block is read in order with the names that are sure to hold a value there; a name that
  // only ifs whose conditions may all fail assign is reported where the same block reads it.
  void check_some_paths() {
    std::vector<std::size_t> blocks{kNone};
    for (std::size_t j = 0; j < n_; ++j) {
      if (!holds_if_[j]) continue;
      if (stmts_[j].form == Form::If || stmts_[j].form == Form::While) blocks.push_back(j);
      if (stmts_[j].form == Form::FuncDef && first_func_line_.count(j)) blocks.push_back(j);
    }
    for (std::size_t h : blocks) {
      // Deeply nested programs of thousands of blocks stop being followed after a fixed amount
      // of work: what was found stands, nothing more is reported.
      if (flow_steps_ > kMaxFlowSteps) return;
      std::size_t fn = kNone;
      BlockFlow& flow = flows_[h];
      if (h != kNone && stmts_[h].form == Form::FuncDef) {
        fn = h;
        if (const Function* f = function_at(h)) {
          for (const std::string& param : f->params) flow.since.emplace(param, h);
        }
      } else if (h != kNone) {
        fn = function_of(h);
        if (in_skipped_body(h)) continue;
      }
      walk_block(h, fn, flow, innermost_loop(h));
    }
  }

  // The innermost loop whose block holds the block of h (or is it), within its function; kNone.
  std::size_t innermost_loop(std::size_t h) const {
    for (std::size_t a = h; a != kNone; a = parent_[a]) {
      ++flow_steps_;
      if (stmts_[a].form == Form::While) return a;
      if (stmts_[a].form == Form::FuncDef) return kNone;
    }
    return kNone;
  }

  // True when a line of the loop's own block assigns the name, whatever the ifs do: from the
  // second round on it holds that value.
  bool loop_assigns(std::size_t loop, const std::string& name) const {
    auto it = assignments_.find(name);
    if (it == assignments_.end()) return false;
    for (std::size_t a : it->second) {
      if (a > loop && a < block_end_[loop] && parent_[a] == loop) return true;
    }
    return false;
  }

  // True inside the block of a function header that registers nothing: it never runs.
  bool in_skipped_body(std::size_t h) const {
    for (std::size_t a = parent_[h]; a != kNone; a = parent_[a]) {
      ++flow_steps_;
      if (stmts_[a].form == Form::FuncDef) return first_func_line_.count(a) == 0;
    }
    return false;
  }

  // Inside a loop a name that the ifs did not assign this round may still hold an earlier
  // round's value: there only two or more ifs that may all fail are reported, for the rounds
  // where none has run yet, and not when the loop's own block assigns the name.
  void walk_block(std::size_t h, std::size_t fn, BlockFlow& flow, std::size_t loop) {
    auto sure = [&](const std::string& name) {
      if (flow.since.count(name)) return true;
      if (is_predefined(name)) return true;
      return h != kNone && stmts_[h].form != Form::FuncDef && given_at(parent_[h], h, name);
    };
    std::map<std::string, std::vector<std::size_t>> maybe;  // name -> the ifs that assign it
    std::set<std::string> said;
    std::size_t from = h == kNone ? 0 : h + 1;
    std::size_t to = h == kNone ? n_ : block_end_[h];
    for (std::size_t j = from; j < to; ++j) {
      // The block's own lines: a nested block is stepped over whole.
      if (parent_[j] != h) {
        if (opens_block(stmts_[j]) && block_end_[j] > j + 1) j = block_end_[j] - 1;
        continue;
      }
      const Statement& st = stmts_[j];
      if (!is_code(st)) continue;
      ++flow_steps_;
      if (st.has_expr && !flagged_[j]) {
        for (const NameUse& use : readings_[j].names) {
          auto m = maybe.find(use.name);
          if (m == maybe.end() || sure(use.name) || !said.insert(use.name).second) continue;
          if (fn != kNone && assigned_outside(use.name, fn)) continue;
          if (loop != kNone && (m->second.size() < 2 || loop_assigns(loop, use.name))) continue;
          report_some_paths(j, use, m->second, loop);
        }
      }
      if (st.form == Form::Assign) flow.since.try_emplace(target_of(j), j);
      if (st.form != Form::If && st.form != Form::While) continue;
      if (flow_steps_ > kMaxFlowSteps) return;
      std::optional<bool> known = known_condition(j);
      std::set<std::string> names = assigned_in(j);
      if (known && !*known) continue;
      if (st.form == Form::While || known) {
        for (const std::string& name : names) flow.since.try_emplace(name, j);
        continue;
      }
      std::string_view cond = span_text(j, st.expr);
      for (const std::string& name : names) {
        if (sure(name)) continue;
        flow.maybe_from.try_emplace(name, j);
        std::vector<std::size_t>& ifs = maybe[name];
        bool covered = ifs.size() >= 2;  // three or more cases: taken as all of them
        for (std::size_t other : ifs) {
          covered = covered || complementary(span_text(other, stmts_[other].expr), cond);
        }
        ifs.push_back(j);
        if (covered) flow.since.try_emplace(name, j);
      }
    }
  }

  bool assigned_outside(const std::string& name, std::size_t fn) const {
    auto it = assignments_.find(name);
    if (it == assignments_.end()) return false;
    for (std::size_t a : it->second) {
      if (a <= fn || a >= block_end_[fn]) return true;
    }
    return false;
  }

  void report_some_paths(std::size_t j, const NameUse& use, const std::vector<std::size_t>& ifs,
                         std::size_t loop) {
    std::string lines;
    for (std::size_t k = 0; k < ifs.size(); ++k) {
      if (k > 0) lines += k + 1 == ifs.size() ? " and " : ", ";
      lines += where(ifs[k]);
    }
    std::string which = ifs.size() == 1 ? "the if at " + lines + ", whose condition may not hold"
                                        : "the ifs at " + lines + ", whose conditions may all fail";
    std::string then = loop == kNone ? ": then it has no value here and reads as null"
                                     : ": in a round where none has run it keeps an earlier "
                                       "round's value, or reads as null while none ever ran";
    report(j, use.at, "some-paths",
           quoted(use.name) + " is assigned only inside " + which + then +
               "; give it a value before the " +
               (ifs.size() == 1 ? "if" : "ifs") + " (" + use.name +
               " = ...), or cover the other "
               "case with an if of the opposite condition");
  }

  // --- assignments a call puts back ---------------------------------------------------------

  void check_lost_assignments() {
    for (std::size_t k = 0; k < funcs_.size(); ++k) {
      const Function& fn = funcs_[k];
      if (first_func_.at(fn.name) != k || p_.lines[fn.line].from_library) continue;
      std::size_t end = block_end_[fn.line];
      std::set<std::string> said;
      std::optional<std::unordered_set<std::string>> body_reads;
      for (std::size_t a = fn.line + 1; a < end; ++a) {
        if (stmts_[a].form == Form::FuncDef) {
          a = block_end_[a] - 1;
          continue;
        }
        if (stmts_[a].form != Form::Assign) continue;
        std::string name = target_of(a);
        if (!readable_name(name) || said.count(name)) continue;
        if (std::find(fn.params.begin(), fn.params.end(), name) != fn.params.end()) continue;
        if (!body_reads) {
          // A function it calls sees its variables too: what those read, it uses.
          body_reads = read_in_body(fn.line);
          std::set<std::size_t> callees{fn.line};
          for (std::size_t j = fn.line + 1; j < end; ++j) {
            for (const CallUse& call : readings_[j].calls) {
              const Function* callee = function_named(call.name);
              if (callee == nullptr || !callees.insert(callee->line).second) continue;
              std::unordered_set<std::string> more = read_in_body(callee->line);
              body_reads->insert(more.begin(), more.end());
            }
          }
        }
        if (body_reads->count(name)) continue;
        // "ok = fs.write_text(...)" keeps a call's result it does not need; an update of the
        // name ("count = count + 1") or a plain value ("done = true") is meant for the caller.
        const ExprReading& rhs = readings_[a];
        bool updates = false;
        for (const NameUse& use : rhs.names) updates = updates || use.name == name;
        if (!updates && !rhs.calls.empty()) continue;
        std::optional<std::size_t> after = read_after_call(fn, name);
        if (!after) continue;
        said.insert(name);
        report(a, stmts_[a].target.from, "lost-assignment",
               quoted(name) + " is assigned in " + quoted(fn.name) +
                   ", but when a call ends the caller's variables are put back: this value is "
                   "lost, and " +
                   where(*after) + " reads " + quoted(name) +
                   " as it was before the call; return the value (return " + name +
                   ") and assign it where the function is called (" + name + " = " + fn.name +
                   "(...))");
      }
    }
  }

  // The names the body reads on a line other than one that assigns them.
  std::unordered_set<std::string> read_in_body(std::size_t header) const {
    std::unordered_set<std::string> names;
    for (std::size_t j = header + 1; j < block_end_[header]; ++j) {
      if (!stmts_[j].has_expr) continue;
      bool assigns = stmts_[j].form == Form::Assign;
      for (const NameUse& use : readings_[j].names) {
        if (!assigns || target_of(j) != use.name) names.insert(use.name);
      }
    }
    return names;
  }

  // A line of a caller that reads `name` after a call of fn, in the same body as the call,
  // before a line assigns it anew.
  std::optional<std::size_t> read_after_call(const Function& fn, const std::string& name) {
    auto [it, fresh] = reads_after_.try_emplace(fn.line);
    std::unordered_map<std::string, std::size_t>& first = it->second;
    if (fresh) {
      // The first call in each body; what each name meets first after it.
      std::map<std::size_t, std::size_t> first_call;  // body (kNone: the top level) -> line
      for (std::size_t c = 0; c < n_; ++c) {
        if (c > fn.line && c < block_end_[fn.line]) continue;
        for (const CallUse& call : readings_[c].calls) {
          if (call.name == fn.name) first_call.try_emplace(function_of(c), c);
        }
      }
      for (const auto& [scope, c] : first_call) {
        std::size_t end = scope == kNone ? n_ : block_end_[scope];
        // Inside a loop the lines before the call run after it too, from the next round on.
        std::size_t start = c + 1;
        for (std::size_t h = parent_[c]; h != kNone && h != scope; h = parent_[h]) {
          if (stmts_[h].form == Form::While) start = h;
        }
        std::set<std::string> decided;
        for (std::size_t j = start; j < end; ++j) {
          if (j == c) continue;
          if (function_of(j) != scope) continue;
          for (const NameUse& use : readings_[j].names) {
            if (decided.insert(use.name).second && !is_param(c, use.name))
              first.emplace(use.name, j);
          }
          if (stmts_[j].form == Form::Assign) decided.insert(target_of(j));
        }
      }
    }
    auto found = first.find(name);
    if (found == first.end()) return std::nullopt;
    return found->second;
  }

  // --- a return at the top level used as a break ---------------------------------------------

  void check_top_level_returns() {
    for (std::size_t r = 0; r < n_; ++r) {
      Form form = stmts_[r].form;
      if ((form != Form::Return && form != Form::ReturnValue) || function_of(r) != kNone) continue;
      if (parent_[r] == kNone || p_.lines[r].from_library) continue;
      std::size_t loop = kNone;
      bool in_func = false;
      for (std::size_t h = parent_[r]; h != kNone; h = parent_[h]) {
        if (stmts_[h].form == Form::While) loop = h;
        in_func = in_func || stmts_[h].form == Form::FuncDef;
      }
      if (loop == kNone || in_func || !ends_only_by_return(loop)) continue;
      std::optional<std::size_t> next;
      for (std::size_t j = block_end_[loop]; j < n_ && !next; ++j) {
        if (is_code(stmts_[j]) && !trim(text(j)).empty() && stmts_[j].form != Form::FuncDef &&
            function_of(j) == kNone) {
          next = j;
        }
      }
      if (!next) continue;
      report(r, stmts_[r].start, "top-level-return",
             "outside a function 'return' ends the whole program, not the loop: the lines after "
             "the loop (from " +
                 where(*next) +
                 ") never run; to leave the loop, set a flag that its condition tests "
                 "(while running: ... running = false)");
    }
  }

  // A condition "n > c" (or >=) whose block only ever adds a positive number to n, or "n < c"
  // (or <=) whose block only subtracts one: once it holds it holds for good.
  bool moves_away(std::size_t loop) const {
    std::optional<Comparison> c = comparison_of(span_text(loop, stmts_[loop].expr));
    if (!c || !readable_name(c->left) || !constant_of(c->right)) return false;
    int up = c->op == ">" || c->op == ">=" ? 1 : c->op == "<" || c->op == "<=" ? -1 : 0;
    if (up == 0) return false;
    bool any = false;
    for (std::size_t j = loop + 1; j < block_end_[loop]; ++j) {
      if (stmts_[j].form != Form::Assign || target_of(j) != c->left) continue;
      std::string_view rhs = span_text(j, stmts_[j].expr);
      std::string head = c->left + " ";
      if (!rhs.starts_with(head)) return false;
      std::string_view rest = trim(rhs.substr(head.size()));
      if (rest.empty() || (rest[0] != '+' && rest[0] != '-')) return false;
      std::optional<Constant> step = constant_of(rest.substr(1));
      if (!step || step->kind != Constant::Number || !(step->number > 0)) return false;
      if ((rest[0] == '+' ? 1 : -1) != up) return false;
      any = true;
    }
    return any;
  }

  // A loop whose condition no run of its block can make false.
  bool ends_only_by_return(std::size_t loop) const {
    std::optional<bool> known = known_condition(loop);
    if (known) return *known;
    const ExprReading& cond = readings_[loop];
    if (!cond.calls.empty() || cond.names.empty()) return false;
    if (moves_away(loop)) return true;
    std::set<std::string> changed = assigned_in(loop);
    for (const NameUse& use : cond.names) {
      if (changed.count(use.name)) return false;
    }
    return true;
  }

  // --- texts that look like numbers -----------------------------------------------------------

  // The text a reading of the console, a file or the environment gives: such a call, or a name
  // that one line assigns such a call.
  bool is_read_text(std::size_t i, std::string_view s, std::string* what) const {
    std::string holder;
    for (int step = 0; step < 4; ++step) {
      s = trim(s);
      if (std::optional<std::string> call = read_call(s)) {
        *what = holder.empty() ? *call + " gives a text"
                               : holder + " holds the text " + *call + " gave";
        return true;
      }
      std::string name(s);
      if (!readable_name(name) || is_param(i, name)) return false;
      if (holder.empty()) holder = quoted(name);
      std::optional<std::size_t> a = single_assignment(name);
      if (!a) {
        // A name read from outside, with a default of digits for when the reading is empty
        // (base = env.get('BASE'), then base = '57' in an if), holds a text on every path too.
        std::optional<std::string> read = read_with_text_defaults(name);
        if (!read) return false;
        *what = holder + " holds the text " + *read + " gave";
        return true;
      }
      i = *a;
      s = span_text(*a, stmts_[*a].expr);
    }
    return false;
  }

  // "input()", "fs.read_text()" or "env.get()" when s is one such call.
  static std::optional<std::string> read_call(std::string_view s) {
    for (std::string_view call : {"input(", "fs.read_text(", "env.get("}) {
      if (s.starts_with(call) && s.ends_with(")") && s.find(')') == s.size() - 1) {
        return std::string(call) + ")";
      }
    }
    return std::nullopt;
  }

  // The reading call that assigns `name` when every line assigning it gives either such a call
  // or a literal text of a number, and at least one gives the call.
  std::optional<std::string> read_with_text_defaults(const std::string& name) const {
    auto it = assignments_.find(name);
    if (it == assignments_.end() || it->second.size() > kMaxDefaults) return std::nullopt;
    std::optional<std::string> read;
    for (std::size_t a : it->second) {
      std::string_view rhs = trim(span_text(a, stmts_[a].expr));
      if (std::optional<std::string> call = read_call(rhs)) {
        read = read.value_or(*call);
        continue;
      }
      std::optional<Constant> c = constant_of(rhs);
      if (!c || c->kind != Constant::Text || !looks_like_number(c->text)) return std::nullopt;
    }
    return read;
  }

  bool is_number(std::size_t i, std::string_view s) const {
    std::optional<Constant> c = constant_at(i, s);
    return c && c->kind == Constant::Number;
  }

  void check_pluses(std::size_t i, const ExprReading& r) {
    if (flagged_[i]) return;
    for (const PlusUse& plus : r.pluses) {
      std::string_view left = span_text(i, plus.left), right = span_text(i, plus.right);
      std::string lw, rw;
      bool lt = left.find('+') == std::string_view::npos && is_read_text_plain(i, left, &lw);
      bool rt = is_read_text_plain(i, right, &rw);
      bool ln = is_number(i, left), rn = is_number(i, right);
      if (!((lt && (rt || rn)) || (rt && ln))) continue;
      std::string what = lt ? lw : rw;
      report(i, plus.at, "text-number",
             "'+' joins texts here: " + what + ", so " + quoted(left) + " + " + quoted(right) +
                 " puts the digits side by side ('2' + '3' is '23', not 5); read a number with "
                 "num(...), as in num(input())");
      return;
    }
  }

  bool is_read_text_plain(std::size_t i, std::string_view s, std::string* what) const {
    std::string w;
    if (!is_read_text(i, s, &w)) return false;
    *what = w;
    return true;
  }

  // --- program headers -------------------------------------------------------------------------

  void check_program_header(std::size_t i) {
    std::string_view s = trim(text(i));
    std::string_view rest = trim(s.substr(8));
    if (!rest.starts_with("=") || rest.starts_with("==")) return;
    report(i, stmts_[i].start, "program-header",
           "a line that begins with 'program ' is a program header, which the interpreter skips: "
           "this line assigns nothing, and 'program' stays unassigned (it reads as null); use "
           "another name, such as " +
               quoted("title " + std::string(rest)));
  }

  // --- blocks -----------------------------------------------------------------------------

  void check_blocks() {
    std::optional<std::size_t> prev;
    for (std::size_t q = 0; q < n_; ++q) {
      const Statement& st = stmts_[q];
      if (opens_block(st)) {
        check_empty_block(q);
        check_block_cut(q);
      }
      if (!is_code(st) || trim(text(q)).empty()) continue;
      if (prev && after_return(*prev, q)) {
        bool in_function = false;
        for (const Function& fn : funcs_)
          in_function |= fn.line < *prev && *prev < block_end_[fn.line];
        report(q, static_cast<std::size_t>(st.start), "unreachable",
               "this line never runs: the return at " + where(*prev) + " ends the " +
                   (in_function ? "function" : "program") + " before it");
      } else if (prev && indent_[q] > indent_[*prev]) {
        std::size_t p = *prev;
        if (!opens_block(stmts_[p]) && !flagged_[p] && !flagged_[q]) {
          report(q, static_cast<std::size_t>(st.start), "stray-indent",
                 "this line is indented under " + quoted(trim(text(p))) +
                     ", which opens no block: it runs in order like the lines around it");
        }
      }
      prev = q;
    }
  }

  // True when q comes right after the return statement p in the range that p ends.
  bool after_return(std::size_t p, std::size_t q) const {
    if (stmts_[p].form != Form::Return && stmts_[p].form != Form::ReturnValue) return false;
    for (std::size_t j = p + 1; j <= q; ++j) {
      if (indent_[j] < indent_[p]) return false;
    }
    return true;
  }

  // A comment or blank line less indented than a block ends it, also when the lines after it are
  // indented like the block.
  void check_block_cut(std::size_t h) {
    std::size_t cut = block_end_[h];
    if (cut >= n_ || (is_code(stmts_[cut]) && !trim(text(cut)).empty())) return;
    for (std::size_t q = cut + 1; q < n_; ++q) {
      if (!is_code(stmts_[q]) || trim(text(q)).empty()) continue;
      if (indent_[q] <= indent_[h]) return;
      report(cut, 0, "block-cut",
             std::string(trim(text(cut)).empty() ? "this blank line" : "this comment") +
                 ", indented less than the block of the header at " + where(h) +
                 ", ends that block: the indented lines after it are not part of it and run "
                 "in order");
      return;
    }
  }

  void check_empty_block(std::size_t i) {
    for (std::size_t j = i + 1; j < block_end_[i]; ++j) {
      if (is_code(stmts_[j]) && !trim(text(j)).empty()) return;
    }
    const Statement& st = stmts_[i];
    std::string message;
    if (st.form == Form::If) {
      message =
          "this if has no block: no line is indented under it, so nothing depends on its "
          "condition";
    } else if (st.form == Form::While) {
      message =
          "this while has no block: no line is indented under it, and while the condition "
          "holds it is evaluated again, up to 1,000,000 times";
    } else {
      Header h = read_header(text(i));
      if (!h.registers) return;
      message = "function " + quoted(h.name) +
                " has no body: no line is indented under it, and "
                "its calls yield null";
    }
    report(i, st.start, "empty-block", message);
  }

  // --- brackets ---------------------------------------------------------------------------

  // The bracket count of `luvex check` and `luvex build`, over the whole program text with its
  // strings and comments.
  void check_brackets() {
    // The open brackets of a kind as runs on one line each: a line of a million "(" is one run.
    // The ones that stay open in a run are its first ones, so its column is the first of them.
    struct Run {
      std::size_t line, column, count;
    };
    std::vector<Run> open[3];
    const std::string_view openers = "([{", closers = ")]}";
    for (std::size_t i = 0; i < total_; ++i) {
      std::string_view line = p_.lines[i].text;
      for (std::size_t c = 0; c < line.size(); ++c) {
        std::size_t k = openers.find(line[c]);
        if (k != std::string_view::npos) {
          if (!open[k].empty() && open[k].back().line == i) {
            ++open[k].back().count;
          } else {
            open[k].push_back(Run{i, c, 1});
          }
          continue;
        }
        k = closers.find(line[c]);
        if (k == std::string_view::npos) continue;
        if (open[k].empty()) {
          if (bracket_lines_.count(i) == 0) {
            bracket_report(
                i, c, quoted(std::string(1, closers[k])) + " closes no bracket opened before it");
          }
        } else if (--open[k].back().count == 0) {
          open[k].pop_back();
        }
      }
    }
    for (std::size_t k = 0; k < 3; ++k) {
      for (const Run& o : open[k]) {
        bracket_report(o.line, o.column,
                       quoted(std::string(1, openers[k])) + " opened here is never closed");
      }
    }
  }

  // One report a line: the first unmatched bracket on it.
  void bracket_report(std::size_t i, std::size_t column, const std::string& what) {
    if (!bracket_lines_.insert(i).second) return;
    std::string_view s = trim(p_.lines[i].text);
    std::string where = !s.empty() && s[0] == '#' ? " (brackets in comments count too)" : "";
    if (where.empty()) {
      std::string_view line = p_.lines[i].text;
      char quote = 0;
      for (std::size_t c = 0; c < column; ++c) {
        if (quote == 0 && (line[c] == '\'' || line[c] == '"'))
          quote = line[c];
        else if (quote != 0 && line[c] == '\\')
          ++c;
        else if (quote != 0 && line[c] == quote)
          quote = 0;
      }
      if (quote != 0) where = " (brackets inside strings count too)";
    }
    // Lines past the 8,192nd are not run but are counted.
    out_.push_back(Entry{i, column, "unbalanced",
                         what + where + ": 'luvex check' and 'luvex build' reject the program"});
  }

  void flag(std::size_t i) { flagged_[i] = true; }

  // Suggestions are remembered per name, and a program full of unknown names stops getting them
  // after a fixed amount of comparing, so that linting stays fast.
  std::string suggest(const std::string& name, const std::vector<std::string>& candidates) {
    auto& known = &candidates == &callable_ ? call_suggestions_ : suggestions_;
    auto it = known.find(name);
    if (it != known.end()) return it->second;
    // Once the budget is spent no name gets a suggestion: nothing need be remembered.
    if (budget_ == 0) return "";
    std::string guess = closest_name(name, candidates, budget_);
    known.emplace(name, guess);
    return guess;
  }

  const Program& p_;
  mutable ExpressionReader reader_;
  std::size_t total_ = 0;
  std::size_t n_ = 0;
  std::vector<Statement> stmts_;
  std::vector<int> indent_;
  std::vector<std::size_t> block_end_;
  std::vector<Function> funcs_;
  std::vector<std::size_t> header_names_;
  std::unordered_map<std::string, std::size_t> first_func_;
  std::unordered_map<std::string, std::size_t> nested_;  // header inside a body -> that function
  std::unordered_set<std::string> assigned_;
  std::vector<std::string> assigned_list_;
  std::vector<std::string> callable_;
  std::vector<bool> flagged_;  // lines whose form diagnostic already explains them
  std::unordered_map<std::string, std::string> suggestions_;       // for names
  std::unordered_map<std::string, std::string> call_suggestions_;  // for callees
  std::set<std::size_t> bracket_lines_;
  std::size_t budget_ = 50000;
  std::vector<Entry> out_;
  std::vector<std::size_t> reports_on_;  // reports made on each line
  std::vector<ExprReading> readings_;
  std::vector<bool> unclosed_;  // lines with a string literal that is never closed
  std::vector<std::size_t> parent_;
  std::vector<std::size_t> func_of_;
  std::vector<bool> holds_if_;  // headers whose block holds an if
  std::unordered_map<std::size_t, BlockFlow> flows_;  // block header (kNone: the top) -> flow
  mutable std::size_t flow_steps_ = 0;  // work done following the blocks, toward kMaxFlowSteps
  std::size_t blank_lines_ = 0, tab_lines_ = 0;  // the file's lines indented with each
  std::set<int> blank_widths_;                     // the widths of its lines of blanks
  std::unordered_set<std::size_t> first_func_line_;  // headers of registered functions
  std::unordered_map<std::string, std::vector<std::size_t>> assignments_;
  // Names found to hold a number on every assignment, and only plain numbers, once asked:
  // a name assigned on thousands of lines is looked at once, not once for each use.
  mutable std::unordered_map<std::string, bool> numeric_names_, plain_names_;
  std::vector<std::size_t> header_assigns_;  // "program = ..." lines
  // For each function header: the names its callers read after a call, with the line.
  std::unordered_map<std::size_t, std::unordered_map<std::string, std::size_t>> reads_after_;
  bool modules_listed_ = false;
  std::vector<std::string> modules_;  // the library folder's modules, for suggestions
  std::unordered_map<std::string, std::vector<std::pair<std::size_t, std::string>>> path_params_;
};

}  // namespace

std::string closest_name(const std::string& name, const std::vector<std::string>& candidates,
                         std::size_t& budget) {
  std::string best;
  std::size_t best_score = std::numeric_limits<std::size_t>::max();
  if (name.size() > kMaxSuggested || budget == 0) return best;
  for (const std::string& c : candidates) {
    if (c == name || c.size() > kMaxSuggested) continue;
    if (c.size() > name.size() + 2 || name.size() > c.size() + 2) continue;
    if (budget == 0) break;
    --budget;
    std::size_t d = equal_ignoring_case(c, name) ? 0 : edit_distance(name, c, 2) * 2;
    if (d > 4 || d * 3 > name.size() * 2) continue;
    if (d < best_score) {
      best_score = d;
      best = c;
    }
  }
  return best;
}

std::vector<Diagnostic> lint_program(const Program& program) { return Linter(program).run(); }

}  // namespace luvex::lint
