// The names of a program, read line by line with the front end.
#include "lsp/symbols.h"

#include <algorithm>

#include "interp/runtime.h"

namespace luvex::lsp {

using syntax::Form;

// Only the lower bound on the arguments is checked, so a call with more than `min_args` still
// reaches the built-in. One with too few gets null, and index_names then tries the program's own
// functions for that name.
const BuiltinRow* builtin_reached(std::string_view name, std::size_t nargs) {
  const Builtin* b = find_builtin(name);
  if (b == nullptr || nargs < b->min_args) return nullptr;
  return &row_of(*b);
}

namespace {

// The parameters of a header line with where each stands, as the loader cuts them: pieces between
// commas, trimmed, the empty pieces between two commas left out.
void header_params(std::string_view line, std::size_t name_to, std::vector<Occurrence>& out,
                   std::size_t k, std::size_t frame) {
  std::size_t open = line.find('(', name_to);
  if (open == std::string_view::npos) return;
  std::size_t close = line.find(')', open);
  if (close == std::string_view::npos) return;
  std::size_t pos = open + 1;
  std::size_t count = 0;
  // The last piece has no comma after it, so `close` stands in and `pos` then moves past it,
  // ending the loop. In "def f(a, b)" the parentheses are at 5 and 10: the first piece is 6 to 7,
  // the second 8 to 10, trimmed to 9 to 10. A piece of blanks alone adds no occurrence but still
  // counts towards kMaxParams.
  while (pos <= close && count < kMaxParams) {
    std::size_t comma = std::min(line.find(',', pos), close);
    if (comma > pos) {
      std::size_t a = pos, b = comma;
      while (a < b && std::isspace(static_cast<unsigned char>(line[a]))) ++a;
      while (b > a && std::isspace(static_cast<unsigned char>(line[b - 1]))) --b;
      ++count;
      if (b > a) {
        Occurrence o;
        o.kind = Occurrence::Param;
        o.name = std::string(line.substr(a, b - a));
        o.line = k;
        o.from = a;
        o.to = b;
        o.frame = frame;
        out.push_back(std::move(o));
      }
    }
    pos = comma + 1;
  }
}

}  // namespace

NameIndex index_names(const lint::Program& program, const syntax::Outline& outline) {
  NameIndex x;
  std::size_t n = outline.statements.size();
  x.frame_of.assign(n, 0);
  // Slot 0 is the top level and keeps kNoIndex; function f has slot f + 1. The same shift applies
  // to `frame_of` and to the `frame` of an occurrence.
  x.header_of.assign(outline.functions.size() + 1, kNoIndex);
  x.callers.resize(outline.functions.size());
  std::vector<std::size_t> function_at(n, kNoIndex);
  std::unordered_map<std::string, std::size_t> first;
  for (std::size_t f = 0; f < outline.functions.size(); ++f) {
    const syntax::Function& fn = outline.functions[f];
    function_at[fn.header] = f;
    x.header_of[f + 1] = fn.header;
    // emplace leaves an existing entry alone, so when several functions share a name, calls by
    // that name resolve to the first one registered.
    first.emplace(fn.name, f);
    std::vector<std::string> bound(fn.params.begin(),
                                   fn.params.begin() + std::min(fn.params.size(), kMaxParams));
    x.params.push_back(std::move(bound));
    // The header line itself stays in the frame around it. Where two bodies overlap, the function
    // later in `outline.functions` takes the shared lines.
    for (std::size_t j = fn.header + 1; j < fn.body_end && j < n; ++j) x.frame_of[j] = f + 1;
  }
  syntax::ExpressionReader reader;
  x.line_first.reserve(n + 1);
  for (std::size_t k = 0; k < n; ++k) {
    // This must come before any `continue`, so that a line without names still has an entry. Its
    // range is then empty, because the next line starts at the same index.
    x.line_first.push_back(x.all.size());
    std::string_view text = program.lines[k].text;
    const syntax::Statement& st = outline.statements[k];
    std::size_t frame = x.frame_of[k];
    if (st.form == Form::FuncDef) {
      syntax::Header h = syntax::read_header(text);
      if (!h.registers) continue;
      Occurrence o;
      o.kind = Occurrence::Header;
      o.name = h.name;
      o.line = k;
      o.from = h.name_at;
      o.to = h.name_at + h.name.size();
      o.function = function_at[k];
      // A header that registers has a frame of its own: the lines of its body.
      std::size_t own = o.function == kNoIndex ? frame : o.function + 1;
      o.frame = own;
      std::size_t name_to = o.to;
      x.all.push_back(std::move(o));
      // This branch leaves before the sort at the end of the loop. That keeps the column order,
      // because the header's name is pushed first and its parameters follow from left to right.
      if (function_at[k] != kNoIndex) header_params(text, name_to, x.all, k, own);
      continue;
    }
    if (st.form == Form::Assign) {
      std::string target(text.substr(st.target.from, st.target.to - st.target.from));
      if (syntax::readable_name(target)) {
        Occurrence o;
        o.kind = Occurrence::Write;
        o.name = std::move(target);
        o.line = k;
        o.from = st.target.from;
        o.to = st.target.to;
        o.frame = frame;
        x.all.push_back(std::move(o));
      }
    }
    if (!st.has_expr) continue;
    syntax::ExprReading r = reader.read(text, st.expr.from, st.expr.to);
    for (const syntax::NameUse& u : r.names) {
      Occurrence o;
      o.kind = Occurrence::Read;
      o.name = u.name;
      o.line = k;
      o.from = u.at;
      o.to = u.at + u.name.size();
      o.frame = frame;
      x.all.push_back(std::move(o));
    }
    for (syntax::CallUse& c : r.calls) {
      Occurrence o;
      o.kind = Occurrence::Call;
      o.name = c.name;
      o.line = k;
      o.from = c.at;
      o.to = c.at + c.name.size();
      o.frame = frame;
      o.nargs = c.args.size();
      // The built-in is tried first, so it hides a function of the same name unless the call has
      // too few arguments for it. With `min_args` 2, a call with one argument goes on to the
      // lookup in `first`.
      o.builtin = builtin_reached(c.name, o.nargs);
      if (o.builtin == nullptr) {
        auto it = first.find(c.name);
        if (it != first.end()) o.callee = it->second;
      } else if (o.builtin->name == "compile.grep_count" ||
                 o.builtin->name == "compile.grep_first") {
        if (x.reads_own_text == kNoIndex) x.reads_own_text = k;
      }
      o.args = std::move(c.args);
      x.all.push_back(std::move(o));
    }
    // The line's occurrences in the order of their columns.
    std::sort(x.all.begin() + static_cast<std::ptrdiff_t>(x.line_first.back()), x.all.end(),
              [](const Occurrence& a, const Occurrence& b) { return a.from < b.from; });
  }
  x.line_first.push_back(x.all.size());
  // The maps hold indexes into `all`, and sorting a line moves its occurrences, so they are filled
  // only after every line is done.
  for (std::size_t i = 0; i < x.all.size(); ++i) {
    const Occurrence& o = x.all[i];
    if (o.kind == Occurrence::Call) {
      x.calls[o.name].push_back(i);
      if (o.callee != kNoIndex) x.callers[o.callee].push_back(i);
    } else if (o.kind != Occurrence::Header) {
      x.variables[o.name].push_back(i);
    }
  }
  return x;
}

// A flood fill over frames joined by calls. Say the top level calls f, and f calls g, which has a
// parameter x. For x, frames 0 and f are tied while g's stands alone; for a name that is a
// parameter of neither, all three are tied. Recursion is harmless, since a frame is marked as it
// is queued and so is queued once.
std::vector<bool> tied_frames(const NameIndex& index, const std::string& name, std::size_t frame) {
  std::size_t frames = index.header_of.size();
  // The edges for this name: a function's frame and each of its callers' frames, unless the name
  // is one of the function's parameters.
  std::vector<std::vector<std::size_t>> edges(frames);
  for (std::size_t f = 0; f < index.callers.size(); ++f) {
    const std::vector<std::string>& params = index.params[f];
    if (std::find(params.begin(), params.end(), name) != params.end()) continue;
    for (std::size_t c : index.callers[f]) {
      std::size_t caller = index.all[c].frame;
      // Both directions are stored, so the walk finds the same set whether it starts in the caller
      // or in the function called.
      edges[f + 1].push_back(caller);
      edges[caller].push_back(f + 1);
    }
  }
  std::vector<bool> seen(frames, false);
  std::vector<std::size_t> todo{frame};
  seen[frame] = true;
  while (!todo.empty()) {
    std::size_t f = todo.back();
    todo.pop_back();
    for (std::size_t g : edges[f]) {
      if (!seen[g]) {
        seen[g] = true;
        todo.push_back(g);
      }
    }
  }
  return seen;
}

const Occurrence* occurrence_at(const NameIndex& index, std::size_t line, std::size_t column) {
  // The last entry of `line_first` is only an end mark, so a line that has no entry after its own
  // is out of range.
  if (line + 1 >= index.line_first.size()) return nullptr;
  for (std::size_t i = index.line_first[line]; i < index.line_first[line + 1]; ++i) {
    const Occurrence& o = index.all[i];
    // The end column counts as inside, so a cursor just behind a name still finds it. Where two
    // names touch, the one on the left wins.
    if (column >= o.from && column <= o.to) return &o;
  }
  return nullptr;
}

}  // namespace luvex::lsp
