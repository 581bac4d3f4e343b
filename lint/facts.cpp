// The facts every check reads, worked out once per program.
#include "lint/facts.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>

#include "common/text.h"
#include "lint/checks.h"

namespace luvex::lint {
namespace {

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

}  // namespace

bool is_predefined(std::string_view name) {
  for (const PredefinedConstant& c : predefined_constants()) {
    if (c.name == name) return true;
  }
  return false;
}

std::string quoted(std::string_view text) {
  constexpr std::size_t kMax = 48;
  bool cut = text.size() > kMax;
  std::string out;
  out.reserve(std::min(text.size(), kMax) + 5);
  out += '\'';
  out.append(text.substr(0, kMax));
  out += cut ? "...'" : "'";
  return out;
}

std::string count_word(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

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

namespace {

std::vector<std::string_view> loaded_lines(const Program& p) {
  std::vector<std::string_view> lines;
  std::size_t n = std::min(p.lines.size(), kMaxLines);
  lines.reserve(n);
  for (std::size_t i = 0; i < n; ++i) lines.emplace_back(p.lines[i].text);
  return lines;
}

}  // namespace

Facts::Facts(const Program& program)
    : p(program),
      total(program.lines.size()),
      n(std::min(total, kMaxLines)),
      outline(syntax::outline(loaded_lines(program))),
      stmts(outline.statements),
      indent(outline.indent),
      block_end(outline.block_end),
      parent(outline.parent) {
  collect_functions();
  for (const Function& fn : funcs) first_func_line.insert(fn.line);
  collect_assigned_names();
  read_lines();
  compute_parents();
  collect_path_params();
  find_forms();
  decide_calls_and_names();
}

// Parameters that a function passes on unchanged as the path of a writer: a call's argument
// there is checked as that writer's path.
void Facts::collect_path_params() {
  for (const Function& fn : funcs) {
    for (std::size_t j = fn.line + 1; j < block_end[fn.line]; ++j) {
      for (const CallUse& call : readings[j].calls) {
        const Builtin* row = builtin_for(call.name, call.args.size());
        if (row == nullptr || call.args.empty() || !row_of(*row).is_writer()) continue;
        std::string_view a = span_text(j, call.args[0]);
        auto at = std::find(fn.params.begin(), fn.params.end(), a);
        if (at == fn.params.end() || assigned_between(std::string(a), fn.line, block_end[fn.line]))
          continue;
        path_params[fn.name].emplace_back(static_cast<std::size_t>(at - fn.params.begin()),
                                          std::string(row->name));
      }
    }
  }
}

bool Facts::assigned_between(const std::string& name, std::size_t from, std::size_t to) const {
  auto it = assignments.find(name);
  if (it == assignments.end()) return false;
  for (std::size_t a : it->second) {
    if (a > from && a < to) return true;
  }
  return false;
}

std::string Facts::where(std::size_t i) const {
  const SourceLine& sl = p.lines[i];
  return sl.file == 0 ? "line " + std::to_string(sl.line)
                      : p.files[sl.file] + ":" + std::to_string(sl.line);
}

// The functions as the loader registers them, the headers inside their bodies, and the first
// function of each name.
void Facts::collect_functions() {
  for (const syntax::Function& f : outline.functions) {
    Function fn{f.name, f.params, f.header};
    if (fn.params.size() > kMaxParams) {
      cut_params.push_back(funcs.size());
      fn.params.resize(kMaxParams);
    }
    header_names.push_back(f.name_at);
    for (std::size_t j = f.header + 1; j < f.body_end; ++j) {
      if (stmts[j].form != Form::FuncDef) continue;
      Header inner = read_header(text(j));
      if (inner.registers) nested.emplace(inner.name, funcs.size());
    }
    funcs.push_back(std::move(fn));
  }
  for (std::size_t k = 0; k < funcs.size(); ++k) first_func.emplace(funcs[k].name, k);
}

void Facts::collect_assigned_names() {
  for (const PredefinedConstant& c : predefined_constants()) assigned.insert(std::string(c.name));
  for (std::size_t i = 0; i < n; ++i) {
    const Statement& st = stmts[i];
    if (st.form == Form::Assign) {
      assigned.insert(std::string(text(i).substr(st.target.from, st.target.to - st.target.from)));
    } else if (st.form == Form::FuncDef) {
      for (std::string& param : read_header(text(i)).params) assigned.insert(param);
    }
  }
  for (const std::string& name : assigned) {
    if (readable_name(name)) assigned_list.push_back(name);
  }
  std::sort(assigned_list.begin(), assigned_list.end());
  for (const Builtin& row : builtin_table()) {
    callable.emplace_back(row.name);
    if (!row.alias.empty()) callable.emplace_back(row.alias);
  }
  for (const Function& fn : funcs) callable.push_back(fn.name);
}

// The built-in row a call reaches, the function it reaches, or neither.
const Builtin* Facts::builtin_for(std::string_view name, std::size_t nargs) const {
  for (const Builtin& row : builtin_table()) {
    if ((row.name == name || row.alias == name) && nargs >= row.min_args) return &row;
  }
  return nullptr;
}

const Builtin* Facts::builtin_named(std::string_view name) const {
  for (const Builtin& row : builtin_table()) {
    if (row.name == name || row.alias == name) return &row;
  }
  return nullptr;
}

const Function* Facts::function_named(const std::string& name) const {
  auto it = first_func.find(name);
  return it == first_func.end() ? nullptr : &funcs[it->second];
}

// A relative path taken from the script's own folder, when the script is elsewhere and the
// path names something there; else the empty text.
std::string Facts::beside_script(const std::string& path) const {
  const std::string& script = p.files[0];
  std::size_t slash = script.rfind('/');
  if (path.starts_with("/") || slash == std::string::npos) return "";
  std::string there = script.substr(0, slash + 1) + path;
  struct stat info;
  return stat(there.c_str(), &info) == 0 ? there : "";
}

bool Facts::is_directory(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Parentheses opened and not closed on the line, outside string literals.
int Facts::open_parens(std::string_view line) {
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

std::string Facts::library_path(const std::string& module) const {
  std::string path = module;
  std::replace(path.begin(), path.end(), '.', '/');
  return p.library_dir + "/" + path + ".lx";
}

// The module of the library folder whose name is closest to `name`, or the empty text. The
// folder is listed once, at most 4,096 entries of it.
std::string Facts::closest_module(const std::string& name) const {
  if (!modules_listed_) {
    modules_listed_ = true;
    modules_ = library_modules(p.library_dir);
  }
  std::size_t budget = 4096;
  return closest_name(name, modules_, budget);
}

// The text a path argument is known to begin with: its leading literal, also through
// names that one line at the top level assigns before this line.
std::optional<std::string> Facts::known_prefix(std::size_t use, std::string_view arg) const {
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
    std::string_view rhs = span_text(*a, stmts[*a].expr);
    if (!after.empty() && (rhs.empty() || (rhs[0] != '\'' && rhs[0] != '"'))) return std::nullopt;
    if (!after.empty() && rhs.find('+') != std::string_view::npos) return std::nullopt;
    s = rhs;
    use = *a;
  }
  return std::nullopt;
}

// A value that is a number whenever the line runs: a number literal, a constant name, a
// call of a built-in that gives a number, or arithmetic without texts.
bool Facts::is_numeric(std::size_t i, std::string_view s) const {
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
    auto it = assignments.find(name);
    bool numeric =
        it != assignments.end() && std::all_of(it->second.begin(), it->second.end(),
                                               [&](std::size_t a) { return numeric_rhs(a, name); });
    numeric_names_.emplace(std::move(name), numeric);
    return numeric;
  }
  ExprReading r = reader_.read(s, 0, s.size());
  if (r.stop != s.size() || !r.odd.empty() || !numeric_calls(r)) return false;
  if (r.calls.size() == 1 && r.calls[0].at == 0 && s.back() == ')') return true;
  return s.find_first_of("*/-%") != std::string_view::npos;
}

bool Facts::numeric_calls(const ExprReading& r) const {
  for (const CallUse& call : r.calls) {
    const Builtin* row = builtin_for(call.name, call.args.size());
    if (row == nullptr || row->result != Kind::Num) return false;
  }
  return true;
}

// The value line a assigns to `name` is a number: no texts, no calls but numeric built-ins,
// and no names but the variable itself, the predefined ones and names only ever assigned
// number literals.
bool Facts::numeric_rhs(std::size_t a, const std::string& name) const {
  std::string_view rhs = span_text(a, stmts[a].expr);
  const ExprReading& r = readings[a];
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
bool Facts::only_plain_numbers(const std::string& name) const {
  auto known = plain_names_.find(name);
  if (known != plain_names_.end()) return known->second;
  auto it = assignments.find(name);
  bool plain =
      it != assignments.end() && std::all_of(it->second.begin(), it->second.end(),
                                             [&](std::size_t b) { return plain_number(b); });
  plain_names_.emplace(name, plain);
  return plain;
}

// Line b assigns a number literal, or a numeric built-in's value of arguments without texts
// or names (num(input()), sqrt(2)).
bool Facts::plain_number(std::size_t b) const {
  std::string_view rhs = span_text(b, stmts[b].expr);
  std::optional<Constant> c = constant_of(rhs);
  if (c) return c->kind == Constant::Number;
  const ExprReading& r = readings[b];
  if (rhs.empty() || rhs.back() != ')' || r.calls.empty() || !r.odd.empty()) return false;
  // One call of a numeric built-in that the whole value is: num(input()), sqrt(2).
  const CallUse& outer = r.calls[0];
  const Builtin* row = builtin_for(outer.name, outer.args.size());
  std::size_t end = static_cast<std::size_t>(rhs.data() - text(b).data()) + rhs.size();
  return row != nullptr && row->result == Kind::Num && !outer.args.empty() &&
         trim(text(b).substr(outer.args.back().to, end - outer.args.back().to)) == ")";
}

void Facts::read_lines() {
  ReadBounds bounds;
  bounds.names = bounds.calls = kMaxKeptPerLine;
  bounds.odd = kMaxReportsPerLine;
  bounds.distinct = true;
  readings.resize(n);
  unclosed_odd.assign(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    const Statement& st = stmts[i];
    if (st.form == Form::Assign) assignments[target_of(i)].push_back(i);
    if (st.form == Form::ProgramHeader) {
      std::string_view rest = trim(trim(text(i)).substr(8));
      if (rest.starts_with("=") && !rest.starts_with("==")) header_assigns.push_back(i);
    }
    if (!st.has_expr) continue;
    readings[i] = reader_.read(text(i), st.expr.from, st.expr.to, bounds);
    for (const OddForm& odd : readings[i].odd)
      unclosed_odd[i] = unclosed_odd[i] || odd.kind == OddForm::Unclosed;
  }
}

std::string Facts::target_of(std::size_t i) const {
  const Statement& st = stmts[i];
  return std::string(text(i).substr(st.target.from, st.target.to - st.target.from));
}

std::string_view Facts::span_text(std::size_t i, Span sp) const {
  return trim(text(i).substr(sp.from, sp.to - sp.from));
}

// The innermost if, while or function header whose block holds each line.
void Facts::compute_parents() {
  // Which blocks hold an if: each if marks its enclosing headers, up to one marked before.
  holds_if.assign(n, false);
  for (std::size_t j = 0; j < n; ++j) {
    if (stmts[j].form != Form::If) continue;
    for (std::size_t h = parent[j]; h != kNone && !holds_if[h]; h = parent[h]) holds_if[h] = true;
  }
  // A function header inside a body registers nothing: the body it stands in is the one.
  func_of.assign(n, kNone);
  for (std::size_t j = 0; j < n; ++j) {
    std::size_t h = parent[j];
    if (h == kNone) continue;
    bool registered =
        stmts[h].form == Form::FuncDef && first_func_line.count(h) > 0 && func_of[h] == kNone;
    func_of[j] = registered ? h : func_of[h];
  }
}

const Function* Facts::function_at(std::size_t header) const {
  for (const Function& fn : funcs) {
    if (fn.line == header) return &fn;
  }
  return nullptr;
}

bool Facts::is_param(std::size_t j, const std::string& name) const {
  std::size_t f = function_of(j);
  if (f == kNone) return false;
  const Function* fn = function_at(f);
  return fn != nullptr && std::find(fn->params.begin(), fn->params.end(), name) != fn->params.end();
}

// True when line a runs, every time, before line `use` runs: a is at the top level before it,
// or earlier in a block that holds `use` (a loop's body: in the same run of it), within the
// same function.
bool Facts::runs_before(std::size_t a, std::size_t use) const {
  if (a >= use) return false;
  if (parent[a] == kNone) return true;
  if (function_of(a) != function_of(use)) return false;
  for (std::size_t h = parent[use]; h != kNone && h >= parent[a]; h = parent[h]) {
    if (h == parent[a]) return true;
  }
  return false;
}

// The one line assigning `name`, when exactly one line of the program does.
std::optional<std::size_t> Facts::single_assignment(const std::string& name) const {
  auto it = assignments.find(name);
  if (it == assignments.end() || it->second.size() != 1) return std::nullopt;
  return it->second[0];
}

// The constant value of an argument: a literal, or a name that one line at the top level,
// before line `use`, assigns a literal (so it holds that value whenever `use` runs).
std::optional<Constant> Facts::constant_at(std::size_t use, std::string_view arg,
                                           std::string* via) const {
  std::string_view s = trim(arg);
  if (std::optional<Constant> c = constant_of(s)) return c;
  std::string name(s);
  if (!readable_name(name) || is_param(use, name)) return std::nullopt;
  std::optional<std::size_t> a = single_assignment(name);
  if (!a || !runs_before(*a, use)) return std::nullopt;
  std::optional<Constant> c = constant_of(span_text(*a, stmts[*a].expr));
  if (c && via != nullptr) *via = name;
  return c;
}

// The width of the block's first line of code, which its other lines are read against.
int Facts::body_width(std::size_t h) const {
  for (std::size_t j = h + 1; j < block_end[h]; ++j) {
    if (is_code(stmts[j]) && !trim(text(j)).empty()) return indent[j];
  }
  return -1;
}

// The names the block of h assigns on any path, function bodies inside it left out.
std::set<std::string> Facts::assigned_in(std::size_t h, std::size_t& steps) const {
  std::set<std::string> names;
  steps += block_end[h] - h;
  for (std::size_t j = h + 1; j < block_end[h]; ++j) {
    if (stmts[j].form == Form::FuncDef) {
      j = block_end[j] - 1;
      continue;
    }
    if (stmts[j].form == Form::Assign) names.insert(target_of(j));
  }
  return names;
}

// What a condition is whenever its line runs, when that is known from literals and names
// that one line assigns a literal.
std::optional<bool> Facts::known_condition(std::size_t i) const {
  std::string_view c = span_text(i, stmts[i].expr);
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

bool truth_of(const Constant& c) {
  return c.kind == Constant::Text ? !c.text.empty() : c.number != 0;
}

std::string text_of(const Constant& c) {
  if (c.kind == Constant::Text) return c.text;
  if (c.kind == Constant::Boolean) return c.number != 0 ? "true" : "false";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", c.number);
  return buf;
}

std::optional<Comparison> Facts::comparison_of(std::string_view c) {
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
    return Comparison{std::string(trim(c.substr(0, k))), op, std::string(trim(c.substr(k + len)))};
  }
  return std::nullopt;
}

// True when exactly one of the two conditions holds, whatever the values.
bool Facts::complementary(std::string_view a, std::string_view b) {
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

// A condition "n > c" (or >=) whose block only ever adds a positive number to n, or "n < c"
// (or <=) whose block only subtracts one: once it holds it holds for good.
bool Facts::moves_away(std::size_t loop) const {
  std::optional<Comparison> c = comparison_of(span_text(loop, stmts[loop].expr));
  if (!c || !readable_name(c->left) || !constant_of(c->right)) return false;
  int up = c->op == ">" || c->op == ">=" ? 1 : c->op == "<" || c->op == "<=" ? -1 : 0;
  if (up == 0) return false;
  bool any = false;
  for (std::size_t j = loop + 1; j < block_end[loop]; ++j) {
    if (stmts[j].form != Form::Assign || target_of(j) != c->left) continue;
    std::string_view rhs = span_text(j, stmts[j].expr);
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
bool Facts::ends_only_by_return(std::size_t loop) const {
  std::optional<bool> known = known_condition(loop);
  if (known) return *known;
  const ExprReading& cond = readings[loop];
  if (!cond.calls.empty() || cond.names.empty()) return false;
  if (moves_away(loop)) return true;
  std::size_t steps = 0;
  std::set<std::string> changed = assigned_in(loop, steps);
  for (const NameUse& use : cond.names) {
    if (changed.count(use.name)) return false;
  }
  return true;
}

// The text a reading of the console, a file or the environment gives: such a call, or a name
// that one line assigns such a call.
bool Facts::is_read_text(std::size_t i, std::string_view s, std::string* what) const {
  std::string holder;
  for (int step = 0; step < 4; ++step) {
    s = trim(s);
    if (std::optional<std::string> call = read_call(s)) {
      *what =
          holder.empty() ? *call + " gives a text" : holder + " holds the text " + *call + " gave";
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
    s = span_text(*a, stmts[*a].expr);
  }
  return false;
}

// "input()", "fs.read_text()" or "env.get()" when s is one such call.
std::optional<std::string> Facts::read_call(std::string_view s) {
  for (std::string_view call : {"input(", "fs.read_text(", "env.get("}) {
    if (s.starts_with(call) && s.ends_with(")") && s.find(')') == s.size() - 1) {
      return std::string(call) + ")";
    }
  }
  return std::nullopt;
}

// The reading call that assigns `name` when every line assigning it gives either such a call
// or a literal text of a number, and at least one gives the call.
std::optional<std::string> Facts::read_with_text_defaults(const std::string& name) const {
  auto it = assignments.find(name);
  if (it == assignments.end() || it->second.size() > kMaxDefaults) return std::nullopt;
  std::optional<std::string> read;
  for (std::size_t a : it->second) {
    std::string_view rhs = trim(span_text(a, stmts[a].expr));
    if (std::optional<std::string> call = read_call(rhs)) {
      read = read.value_or(*call);
      continue;
    }
    std::optional<Constant> c = constant_of(rhs);
    if (!c || c->kind != Constant::Text || !looks_like_number(c->text)) return std::nullopt;
  }
  return read;
}

bool Facts::is_number(std::size_t i, std::string_view s) const {
  std::optional<Constant> c = constant_at(i, s);
  return c && c->kind == Constant::Number;
}

bool Facts::is_read_text_plain(std::size_t i, std::string_view s, std::string* what) const {
  std::string w;
  if (!is_read_text(i, s, &w)) return false;
  *what = w;
  return true;
}

// True when q comes right after the return statement p in the range that p ends.
bool Facts::after_return(std::size_t p, std::size_t q) const {
  if (stmts[p].form != Form::Return && stmts[p].form != Form::ReturnValue) return false;
  for (std::size_t j = p + 1; j <= q; ++j) {
    if (indent[j] < indent[p]) return false;
  }
  return true;
}

std::string_view Facts::unread_tail(std::size_t i) const {
  const Statement& st = stmts[i];
  std::size_t stop = readings[i].stop;
  std::string_view tail = trim(text(i).substr(stop, st.expr.to - stop));
  return tail.empty() || tail[0] == '#' ? std::string_view() : tail;
}

bool Facts::checks_line(std::size_t i) const {
  const Statement& st = stmts[i];
  return !(st.form == Form::Import || st.form == Form::FuncDef || st.form == Form::ProgramHeader ||
           (st.form == Form::Comment && p.lines[i].import_indent > 0));
}

// Suggestions are remembered per name, and a program full of unknown names stops getting them
// after a fixed amount of comparing, so that linting stays fast.
// Suggestions are remembered per name, and a program full of unknown names stops getting them
// after a fixed amount of comparing, so that linting stays fast.
std::string Facts::suggest(const std::string& name, bool call) {
  auto& known = call ? call_suggestions_ : suggestions_;
  auto it = known.find(name);
  if (it != known.end()) return it->second;
  // Once the budget is spent no name gets a suggestion: nothing need be remembered.
  if (budget_ == 0) return "";
  std::string guess = closest_name(name, call ? callable : assigned_list, budget_);
  known.emplace(name, guess);
  return guess;
}

std::string Facts::call_suggestion(const std::string& name) const {
  auto it = call_suggestions_.find(name);
  return it == call_suggestions_.end() ? "" : it->second;
}

std::string Facts::name_suggestion(const std::string& name) const {
  auto it = suggestions_.find(name);
  return it == suggestions_.end() ? "" : it->second;
}

// Where each call goes and how each name read is reported, line by line in the order the checks
// meet them; the suggestions for unknown names are made in that order too, since past a fixed
// amount of comparing no more are made.
void Facts::decide_calls_and_names() {
  call_fates.resize(n);
  name_fates.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Statement& st = stmts[i];
    if (!checks_line(i) || !st.has_expr) continue;
    const ExprReading& r = readings[i];
    std::string_view line = text(i);
    if (!unclosed[i]) {
      std::set<std::string> said;  // one report per callee and line
      for (const CallUse& call : r.calls) {
        CallFate fate;
        std::size_t nargs = call.args.size();
        fate.row = builtin_for(call.name, nargs);
        if (fate.row == nullptr && !said.insert(call.name).second) {
          fate.kind = CallFate::Repeated;
        } else if (fate.row != nullptr) {
          fate.kind = CallFate::Builtin;
        } else if (explained_forms[i] && call.at == st.body) {
          fate.kind = CallFate::SaidByForm;
        } else if ((fate.fn = function_named(call.name)) != nullptr) {
          fate.kind = CallFate::UserFunction;
        } else if ((fate.row = builtin_named(call.name)) != nullptr) {
          fate.kind = CallFate::TooFew;
        } else {
          fate.kind = CallFate::Unknown;
          suggest(call.name, true);
        }
        call_fates[i].push_back(fate);
      }
    }
    std::set<std::string> said;
    for (const NameUse& use : r.names) {
      NameFate fate;
      if (use.name == "null" || assigned.count(use.name) > 0) {
        fate.kind = NameFate::Assigned;
      } else if (explained_forms[i] && use.at == st.body) {
        fate.kind = NameFate::SaidByForm;
      } else if (!said.insert(use.name).second) {
        fate.kind = NameFate::Repeated;
      } else {
        fate.kind = NameFate::Unassigned;
        if (use.name == "program" && !header_assigns.empty()) {
          fate.reading = NameFate::ProgramHeader;
        } else if (use.at >= 3 && line.substr(use.at - 3, 3) == "not" && !use.name.empty() &&
                   (use.name[0] == '_' || use.name[0] == '.')) {
          fate.reading = NameFate::NotPrefix;
        } else if (use.at >= 2 && line.substr(use.at - 2, 2) == "or" && use.name[0] == '_') {
          fate.reading = NameFate::OrPrefix;
        } else if (use.at >= 3 && line.substr(use.at - 3, 3) == "and" && use.name[0] == '_') {
          fate.reading = NameFate::AndPrefix;
        } else if (function_named(use.name) != nullptr || builtin_named(use.name) != nullptr) {
          fate.reading = NameFate::FunctionName;
        } else {
          // A misspelt keyword at the start of a statement reads as a name, and the rest of
          // the line follows from the misspelling.
          static const std::vector<std::string> kKeywords = {
              "print", "return", "while", "let", "import", "func", "def", "program"};
          std::size_t budget = kKeywords.size();
          if (use.at == st.body && use.name.size() >= 3) {
            fate.keyword = closest_name(use.name, kKeywords, budget);
          }
          if (!fate.keyword.empty()) {
            explained[i] = true;
          } else {
            suggest(use.name, false);
          }
        }
      }
      name_fates[i].push_back(std::move(fate));
    }
  }
}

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

}  // namespace luvex::lint
