// Reading a document as the interpreter loads it: functions, assignments and diagnostics.
#include "lsp/analysis.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/text.h"
#include "interp/runtime.h"
#include "interp/syntax.h"
#include "prep/imports.h"
#include "prep/source_files.h"

namespace luvex::lsp {

// Relative names resolve against the process's working directory, and when that fails the name
// comes back unchanged. The normal form works on the text alone: links are not followed and the
// file need not exist.
std::string absolute_path(const std::string& file) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(file, ec);
  if (ec) return file;
  std::string s = p.lexically_normal().string();
  // "dir/." is "dir/" when made normal: the same folder as "dir".
  if (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Looks up imports in the process's own library directory; the lint runs, as its flag defaults to
// true.
Analysis analyse(const std::string& name, const std::string& text) {
  return analyse(name, text, lint::LibrarySource{library_directory(), read_library_file});
}

Analysis analyse(const std::string& name, const std::string& text,
                 const lint::LibrarySource& source, bool lint) {
  Analysis a;
  a.program = lint::expand_tracked(name, text, source);
  if (lint) a.diagnostics = lint::lint_program(a.program);
  // Keeps paths parallel to program.files, so one file index serves both; index 0 is the document
  // itself.
  for (const std::string& f : a.program.files) a.paths.push_back(absolute_path(f));
  const std::vector<lint::SourceLine>& lines = a.program.lines;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const lint::SourceLine& sl = lines[k];
    syntax::Statement st = syntax::read_statement(sl.text);
    // Lines count from 1, so a program_line of 0 means no header has been met yet: the first one
    // in the document wins, and those in libraries are passed over.
    if (st.form == syntax::Form::ProgramHeader && sl.file == 0 && a.program_line == 0) {
      a.program_name = std::string(trim(std::string_view(sl.text).substr(st.start + 8)));
      a.program_line = sl.line;
    } else if (st.form == syntax::Form::Assign) {
      std::string target(std::string_view(sl.text).substr(st.target.from, st.target.to - st.target.from));
      if (syntax::readable_name(target)) a.assignments.push_back(Assignment{target, k});
    }
  }
  // The functions as the loader registers them, from the lines it loads.
  std::vector<std::string_view> loaded;
  // The views point into a.program.lines, which must not change while they are in use. Lines past
  // kMaxLines get no outline and no line_of entry, though the loop above still records their
  // assignments.
  for (std::size_t k = 0; k < lines.size() && k < kMaxLines; ++k) loaded.emplace_back(lines[k].text);
  a.outline = syntax::outline(loaded);
  const syntax::Outline& o = a.outline;
  
  for (std::size_t k = 0; k < loaded.size(); ++k) a.line_of.emplace(std::make_pair(lines[k].file, lines[k].line), k);
  for (const syntax::Function& fn : o.functions) {
    const lint::SourceLine& sl = lines[fn.header];
    FunctionInfo f;
    f.name = fn.name;
    f.params = fn.params;
    f.header = std::string(trim(sl.text));
    f.file = a.program.files[sl.file];
    f.line = sl.line;
    f.end_line = sl.line;
    f.name_at = fn.name_at;
    // The body's last line of code in the header's file.
    for (std::size_t j = fn.header + 1; j < fn.body_end; ++j) {
      const syntax::Statement& st = o.statements[j];
      // A body can hold lines of other files, whose numbers would mean nothing as this function's
      // end. With no code of its own file in the body, end_line stays at the header.
      if (st.form != syntax::Form::Blank && st.form != syntax::Form::Comment &&
          lines[j].file == sl.file) {
        f.end_line = lines[j].line;
      }
    }
    // The comment lines right above, in the same file, nearest last.
    std::vector<std::string> comment;
    for (std::size_t j = fn.header; j > 0; --j) {
      const lint::SourceLine& above = lines[j - 1];
      std::string_view s = trim(above.text);
      if (above.file != sl.file || above.line + (fn.header - j + 1) != sl.line ||
          !s.starts_with("#") || s.starts_with("# imported ")) {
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
    if (sl.file != 0) {
      f.module = f.file;
      // The comment lines that open the library file, up to its first other line or gap.
      std::size_t expect = 1;
      for (std::size_t j = 0; j < lines.size(); ++j) {
        if (lines[j].file != sl.file) continue;
        std::string_view s = trim(lines[j].text);
        if (lines[j].line != expect || !s.starts_with("#")) break;
        ++expect;
        s.remove_prefix(1);
        if (!s.empty() && s[0] == ' ') s.remove_prefix(1);
        f.module_doc += std::string(s) + "\n";
      }
      // When the file's opening comment is also this function's own, the text is kept once, as the
      // comment.
      if (f.module_doc == f.comment) f.module_doc.clear();
    }
    a.functions.push_back(std::move(f));
  }
  return a;
}

// Returns the first function registered under the name, or null; the pointer lasts only while
// a.functions is left unchanged.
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

}  // namespace luvex::lsp
