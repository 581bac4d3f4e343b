// Reading a document as the interpreter loads it: functions, assignments and diagnostics.
#include "lsp/analysis.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/text.h"
#include "interp/record.h"
#include "interp/syntax.h"

namespace luvex::lsp {
namespace {

bool word_byte(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '_' ||
         c == '.';
}

}  // namespace

void word_at(std::string_view line, std::size_t column, std::size_t& from, std::size_t& to) {
  column = std::min(column, line.size());
  from = column;
  while (from > 0 && word_byte(line[from - 1])) --from;
  to = column;
  while (to < line.size() && word_byte(line[to])) ++to;
}

Analysis analyse(const std::string& name, const std::string& text) {
  Analysis a;
  a.program = lint::expand_tracked(name, text);
  a.diagnostics = lint::lint_program(a.program);
  const std::vector<lint::SourceLine>& lines = a.program.lines;
  // A header inside a function's body defines nothing: `body_indent` is the indentation of the
  // header whose body the walk is in, or -1.
  int body_indent = -1;
  std::size_t body_file = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const lint::SourceLine& sl = lines[k];
    syntax::Statement st = syntax::read_statement(sl.text);
    if (st.form == syntax::Form::Blank || st.form == syntax::Form::Comment) continue;
    int indent = syntax::indent_width(sl.text);
    if (body_indent >= 0 && (indent <= body_indent || sl.file != body_file)) {
      body_indent = -1;
    }
    if (!a.functions.empty() && body_indent >= 0) a.functions.back().end_line = sl.line;
    if (st.form == syntax::Form::ProgramHeader && sl.file == 0 && a.program_line == 0) {
      a.program_name = std::string(trim(std::string_view(sl.text).substr(st.start + 8)));
      a.program_line = sl.line;
    } else if (st.form == syntax::Form::Assign) {
      std::string target(std::string_view(sl.text).substr(st.target.from, st.target.to - st.target.from));
      if (syntax::readable_name(target)) a.assignments.push_back(Assignment{target, k});
    } else if (st.form == syntax::Form::FuncDef && body_indent < 0) {
      syntax::Header h = syntax::read_header(sl.text);
      body_indent = indent;
      body_file = sl.file;
      // The loader registers 128 headers; the rest define nothing.
      if (!h.registers || a.functions.size() >= kMaxFuncs) continue;
      FunctionInfo f;
      f.name = h.name;
      f.params = h.params;
      f.header = std::string(trim(sl.text));
      f.file = a.program.files[sl.file];
      f.line = sl.line;
      f.end_line = sl.line;
      f.name_at = h.name_at;
      // The comment lines right above, in the same file, nearest last.
      std::vector<std::string> comment;
      for (std::size_t j = k; j > 0; --j) {
        const lint::SourceLine& above = lines[j - 1];
        std::string_view s = trim(above.text);
        if (above.file != sl.file || above.line + (k - j + 1) != sl.line || !s.starts_with("#") ||
            s.starts_with("# imported ")) {
          break;
        }
        s.remove_prefix(1);
        if (!s.empty() && s[0] == ' ') s.remove_prefix(1);
        comment.emplace_back(s);
      }
      for (auto it = comment.rbegin(); it != comment.rend(); ++it) {
        f.comment += *it;
        f.comment += '\n';
      }
      a.functions.push_back(std::move(f));
    }
  }
  return a;
}

const FunctionInfo* find_function(const Analysis& a, std::string_view name) {
  for (const FunctionInfo& f : a.functions) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

std::size_t order_of_line(const Analysis& a, std::size_t line) {
  const std::vector<lint::SourceLine>& lines = a.program.lines;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].file == 0 && !lines[k].from_library && lines[k].line >= line) return k;
  }
  return lines.size();
}

std::vector<std::string> library_modules(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  std::size_t seen = 0;
  for (; !ec && it != fs::recursive_directory_iterator() && seen < 10000; it.increment(ec), ++seen) {
    if (it.depth() > 8) {
      it.disable_recursion_pending();
      continue;
    }
    std::error_code kind;
    if (!it->is_regular_file(kind) || it->path().extension() != ".lx") continue;
    std::string rel = it->path().lexically_relative(dir).replace_extension().generic_string();
    std::replace(rel.begin(), rel.end(), '/', '.');
    names.push_back(rel);
    if (names.size() >= 1000) break;
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace luvex::lsp
