// Loading a program: the reset, the predefined variables, lines and their indentation, block
// extents and function registration.
#include "interp/loader.h"

#include "common/constants.h"
#include "interp/variables.h"

namespace luvex {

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

void trace_at(const Runtime& rt, TraceEvent event, std::size_t text_line, std::string_view detail) {
  if (rt.trace != nullptr) rt.trace->report(event, text_line, detail);
}

// Lines are the non-empty runs between newlines: empty lines load no line at all.
void split_lines(Runtime& rt, std::string_view text) {
  std::size_t pos = 0;
  std::size_t text_line = 0;
  for (; pos < text.size(); ++text_line) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    if (end > pos) {
      if (rt.lines.size() >= kMaxLines) {
        trace_at(rt, TraceEvent::LineDropped, text_line, {});
        return;
      }
      std::string_view line = text.substr(pos, end - pos);
      rt.lines.push_back(Line{indent_width(line), text_line, std::string(line)});
    }
    pos = end + 1;
  }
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
  while (pos <= text.size()) {
    std::size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    if (comma > pos) {
      if (fn.params.size() >= kMaxParams) {
        trace_at(rt, TraceEvent::ParamDropped, rt.lines[fn.body_start - 1].text_line, fn.name);
        return;
      }
      fn.params.emplace_back(trim(text.substr(pos, comma - pos)));
      fn.param_ids.push_back(rt.intern(fn.params.back()));
    }
    pos = comma + 1;
  }
}

// A header begins with "func " or "def ", ends with ":", and has "(" after its first blank and
// ")" after that; the 129th header registers nothing.
bool register_header(Runtime& rt, std::size_t a) {
  std::string_view s = trim(rt.lines[a].text);
  if (!(s.starts_with("func ") || s.starts_with("def ")) || s.back() != ':') return false;
  std::size_t blank = s.find(' ');
  std::size_t open = s.find('(', blank);
  if (open == std::string_view::npos) return false;
  std::size_t close = s.find(')', open);
  if (close == std::string_view::npos) return false;
  std::string_view name = trim(s.substr(blank + 1, open - blank - 1));
  if (rt.funcs.size() >= kMaxFuncs) {
    trace_at(rt, TraceEvent::FuncDropped, rt.lines[a].text_line, name);
    return false;
  }
  Func fn;
  fn.name = std::string(name);
  fn.body_start = a + 1;
  fn.body_end = rt.block_end[a];
  add_params(rt, fn, s.substr(open + 1, close - open - 1));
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

void reset(Runtime& rt) {
  rt.vars.clear();
  rt.slot_of.clear();
  rt.names.clear();
  rt.funcs.clear();
  rt.lines.clear();
  rt.block_end.clear();
  rt.programs.clear();
  rt.source.clear();
  rt.line = 0;
  rt.undo.clear();
  rt.frame_nvars = 0;
  rt.frame_serial = 0;
  rt.next_serial = 0;
  rt.loop_steps = 0;
  rt.call_depth = 0;
  rt.counts = Runtime::Counts{};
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

void load_program(Runtime& rt, std::string_view text) {
  reset(rt);
  text = text.substr(0, text.find('\0'));
  rt.source = std::string(text);
  create_predefined(rt);
  split_lines(rt, rt.source);
  compute_block_ends(rt);
  rt.programs.resize(rt.lines.size());
  register_functions(rt);
}

}  // namespace luvex
