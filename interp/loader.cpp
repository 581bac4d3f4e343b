// Loading a program: the reset, the predefined variables, lines and their indentation, block
// extents and function registration; variable creation and the release of the record.
#include <pthread.h>

#include <algorithm>

#include "common/constants.h"
#include "interp/blocks.h"
#include "interp/parser.h"
#include "interp/runtime.h"
#include "interp/variables.h"

namespace luvex {

int NameTable::intern(std::string_view name) {
  auto found = ids_.find(std::string(name));
  if (found != ids_.end()) return found->second;
  int id = static_cast<int>(names_.size());
  names_.emplace_back(name);
  ids_.emplace(names_.back(), id);
  return id;
}

void NameTable::clear() {
  ids_.clear();
  names_.clear();
}

Runtime::Runtime() { vars.reserve(kMaxVars); }
Runtime::~Runtime() = default;

int Runtime::intern(std::string_view name) {
  int id = names.intern(name);
  if (static_cast<std::size_t>(id) >= slot_of.size()) slot_of.resize(static_cast<std::size_t>(id) + 1, -1);
  return id;
}

namespace {

// Each blank adds 1 and each tab 4; the walk stops at any other character.
std::int32_t indent_width(std::string_view line) {
  std::int32_t width = 0;
  for (char ch : line) {
    if (ch == ' ') width += 1;
    else if (ch == '\t') width += 4;
    else break;
  }
  return width;
}

// Lines are the non-empty runs between newlines: empty lines load no line at all.
void split_lines(Runtime& rt, std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && rt.lines.size() < kMaxLines) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    if (end > pos) {
      std::string_view line = text.substr(pos, end - pos);
      rt.lines.push_back(Line{indent_width(line), std::string(line)});
    }
    pos = end + 1;
  }
  if (rt.trace && pos < text.size() && text.find_first_not_of('\n', pos) != std::string_view::npos)
    rt.trace->report(TraceEvent::LineDropped, kMaxLines, "");
}

// The block of line i runs up to the first later line whose indentation is not deeper.
void compute_block_ends(Runtime& rt) {
  std::size_t n = rt.lines.size();
  rt.block_end.assign(n, n);
  std::vector<std::size_t> open;
  for (std::size_t j = 0; j < n; ++j) {
    while (!open.empty() && rt.lines[j].indent <= rt.lines[open.back()].indent) {
      rt.block_end[open.back()] = j;
      open.pop_back();
    }
    open.push_back(j);
  }
}

// Cuts the parameter text at commas, dropping empty pieces; each piece is trimmed and kept even
// when trimming empties it.
void add_params(Runtime& rt, Func& fn, std::string_view text) {
  std::size_t pos = 0;
  while (pos <= text.size() && fn.params.size() < kMaxParams) {
    std::size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    if (comma > pos) {
      fn.params.emplace_back(trim(text.substr(pos, comma - pos)));
      fn.param_ids.push_back(rt.intern(fn.params.back()));
    }
    pos = comma + 1;
  }
  if (rt.trace && pos < text.size() && text.find_first_not_of(',', pos) != std::string_view::npos)
    rt.trace->report(TraceEvent::ParamDropped, rt.line, fn.name);
}

// A header begins with "func " or "def ", ends with ":", and has "(" after its first blank and
// ")" after that; the 129th header registers nothing.
bool register_header(Runtime& rt, std::size_t a) {
  std::string_view s = trim(rt.lines[a].text);
  rt.line = a;
  if (!(s.starts_with("func ") || s.starts_with("def ")) || s.back() != ':') return false;
  std::size_t blank = s.find(' ');
  std::size_t open = s.find('(', blank);
  if (open == std::string_view::npos) return false;
  std::size_t close = s.find(')', open);
  if (close == std::string_view::npos) return false;
  if (rt.funcs.size() >= kMaxFuncs) {
    if (rt.trace)
      rt.trace->report(TraceEvent::FuncDropped, a, trim(s.substr(blank + 1, open - blank - 1)));
    return false;
  }
  Func fn;
  fn.name = std::string(trim(s.substr(blank + 1, open - blank - 1)));
  add_params(rt, fn, s.substr(open + 1, close - open - 1));
  fn.body_start = a + 1;
  fn.body_end = rt.block_end[a];
  rt.funcs.push_back(std::move(fn));
  return true;
}

// Headers inside a registered function's body are never registered.
void register_functions(Runtime& rt) {
  std::size_t a = 0;
  while (a < rt.lines.size()) {
    a = register_header(rt, a) ? rt.funcs.back().body_end : a + 1;
  }
}

// A call whose frame would lie below the floor yields null: the reserve above the stack's end
// covers the deepest expression a line can hold (about 2 KB of stack a level, 10,000 levels)
// and the built-ins' own frames.
void set_stack_floor(Runtime& rt) {
  pthread_attr_t attr;
  void* addr = nullptr;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  pthread_attr_getstack(&attr, &addr, &size);
  pthread_attr_destroy(&attr);
  std::size_t reserve = std::min<std::size_t>(size / 4, std::size_t{64} << 20);
  rt.stack_floor = reinterpret_cast<std::uintptr_t>(addr) + reserve;
}

void reset(Runtime& rt) {
  runtime_free(rt);
  rt.vars.clear();
  rt.slot_of.clear();
  rt.names.clear();
  rt.funcs.clear();
  rt.lines.clear();
  rt.block_end.clear();
  rt.stmts.clear();
  rt.fused_loops.clear();
  rt.fused_funcs.clear();
  rt.returning = false;
  rt.ret = Value::null();
  rt.source.clear();
  rt.arg_stack.clear();
  rt.undo.clear();
  rt.frame_nvars = 0;
  rt.frame_serial = 0;
  rt.next_serial = 0;
  rt.call_depth = 0;
}

void create_predefined(Runtime& rt) {
  static constexpr std::pair<std::string_view, double> kPredefined[] = {
      {"MEUM", kMeum},
      {"PI", kPi},
      {"TAU", kTau},
      {"PHI", kPhi},
      {"FINITE_INFINITY", static_cast<double>(kFiniteInfinity)},
  };
  for (const auto& [name, value] : kPredefined) env_set(rt, rt.intern(name), Value::number(value));
}

}  // namespace

void runtime_run(Runtime& rt, std::string_view text) {
  reset(rt);
  text = text.substr(0, text.find('\0'));
  rt.source = std::string(text);
  set_stack_floor(rt);
  create_predefined(rt);
  split_lines(rt, rt.source);
  compute_block_ends(rt);
  rt.stmts.resize(rt.lines.size());
  rt.fused_loops.resize(rt.lines.size());
  register_functions(rt);
  rt.fused_funcs.resize(rt.funcs.size());
  exec_range(rt, 0, rt.lines.size());
}

void runtime_free(Runtime& rt) {
  for (Var& var : rt.vars) var.value = Value::null();
  rt.stmts.clear();
  rt.fused_loops.clear();
  rt.fused_funcs.clear();
  rt.lines.clear();
  rt.funcs.clear();
  rt.source.clear();
  rt.source.shrink_to_fit();
  rt.ret = Value::null();
  rt.undo.clear();
  rt.arg_stack.clear();
}

}  // namespace luvex
