// What the server knows of one document: the program as `luvex run` loads it (imports expanded,
// every line traced to its file), its functions and assignments, and the lint's diagnostics.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <map>
#include <memory>
#include <utility>

#include "interp/syntax.h"
#include "lint/checks.h"
#include "lint/program.h"
#include "lsp/symbols.h"

namespace luvex::lsp {

struct FunctionInfo {
  std::string name;
  std::vector<std::string> params;
  std::string header;    // the header line, trimmed
  std::string comment;   // the comment lines right above the header, without their "#"
  std::string module;     // a library's function: the library file's module, else empty
  std::string module_doc; // ... and the comment lines that open that file
  std::string file;      // as in Program::files
  std::size_t line = 0;  // 1-based
  std::size_t name_at = 0;
  std::size_t end_line = 0;  // the last line of its body
};

struct Assignment {
  std::string name;
  std::size_t order = 0;  // index into Program::lines
};

struct Analysis {
  lint::Program program;
  std::vector<std::string> paths;  // Program::files as absolute paths
  syntax::Outline outline;         // of the loaded lines
  // The names of the program, read once they are first asked for: an open script whose names
  // nobody follows costs only its diagnostics.
  const NameIndex& names() const {
    if (!names_) names_ = std::make_unique<NameIndex>(index_names(program, outline));
    return *names_;
  }
  mutable std::unique_ptr<NameIndex> names_;
  // The loaded line of each file's line: (file index, 1-based line) -> index into Program::lines.
  std::map<std::pair<std::size_t, std::size_t>, std::size_t> line_of;
  std::vector<FunctionInfo> functions;  // in the order they are registered; calls reach the first
  std::vector<Assignment> assignments;
  std::vector<lint::Diagnostic> diagnostics;
  std::string program_name;  // from a "program NAME" line of the document
  std::size_t program_line = 0;
};

// Reads the program of `text`, named `name`, with its imports found through `source`; the lint
// runs on it when `lint` is set.
Analysis analyse(const std::string& name, const std::string& text,
                 const lint::LibrarySource& source, bool lint = true);
Analysis analyse(const std::string& name, const std::string& text);

// The absolute, normal form of a file name.
std::string absolute_path(const std::string& file);

const FunctionInfo* find_function(const Analysis& a, std::string_view name);

// Where line `line` (1-based) of the document stands in Program::lines, or lines.size().
std::size_t order_of_line(const Analysis& a, std::size_t line);

}  // namespace luvex::lsp
