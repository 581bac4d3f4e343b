// Loading a program: the reset, the predefined variables, lines and their indentation, block
// extents and function registration.
#include "interp/loader.h"

#include "interp/builtins.h"
#include "interp/syntax.h"
#include "interp/variables.h"

namespace luvex {

namespace {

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
      rt.lines.push_back(Line{syntax::indent_width(line), text_line, std::string(line)});
    }
    pos = end + 1;
  }
}

// The block of line i runs up to the first later line whose indentation is not deeper.
void compute_block_ends(Runtime& rt) {
  rt.block_end = syntax::block_ends(rt.lines.size(), [&rt](std::size_t j) { return rt.lines[j].indent; });
}

// A header as syntax::read_header reads it registers unless 128 functions already have; its
// parameters are bound up to the 24th.
bool register_header(Runtime& rt, std::size_t a) {
  if (!syntax::is_header(trim(rt.lines[a].text))) return false;
  syntax::Header h = syntax::read_header(rt.lines[a].text);
  if (!h.registers) return false;
  if (rt.funcs.size() >= kMaxFuncs) {
    trace_at(rt, TraceEvent::FuncDropped, rt.lines[a].text_line, h.name);
    return false;
  }
  Func fn;
  fn.name = std::move(h.name);
  fn.body_start = a + 1;
  fn.body_end = rt.block_end[a];
  for (std::string& param : h.params) {
    if (fn.params.size() >= kMaxParams) {
      trace_at(rt, TraceEvent::ParamDropped, rt.lines[a].text_line, fn.name);
      break;
    }
    fn.param_ids.push_back(rt.intern(param));
    fn.params.push_back(std::move(param));
  }
  rt.funcs.push_back(std::move(fn));
  return true;
}

// Headers inside a registered function's body are never registered.
void register_functions(Runtime& rt) {
  syntax::walk_headers(rt.block_end, [&rt](std::size_t a) { return register_header(rt, a); });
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
  for (const PredefinedConstant& c : predefined_constants()) {
    env_set(rt, rt.intern(c.name), Value::number(c.value));
  }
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
