// A program as `luvex run` reads it, with every loaded line traced back to the file and line
// where its text stands: the script's own lines, and the library lines that import expansion
// pastes in for an import line.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace luvex::lint {

struct SourceLine {
  std::string text;      // the line as the interpreter loads it, leading white space included
  std::size_t file = 0;  // index into Program::files
  std::size_t line = 0;  // 1-based line number in that file
  bool from_library = false;
  int import_indent = -1;  // a marker line: the indentation width of the import line it replaced
};

struct Program {
  std::vector<std::string> files;  // the script first, then each library file pasted in
  std::vector<SourceLine> lines;   // the loaded lines in order (empty lines load none)
  std::string expanded;            // the text the interpreter is given
  std::string library_dir;         // where the imports were looked for
  bool container = false;          // read from a compiled container, whose text was expanded once
};

// Reads FILE as `luvex run` does: a ".lbin" name as a compiled container, anything else as plain
// text; then expands its imports. Nothing when the file cannot be read (errno tells why). The
// library text a container holds is traced, through its marker lines, to the library files
// where that text still stands; other container lines are numbered as in the stored text.
std::optional<Program> load_program(const std::string& path);

// Expands the imports of `text`, which was read from the file named `name`, keeping the origin of
// every line. The expanded text equals expand_imports(text) byte for byte.
Program expand_tracked(const std::string& name, const std::string& text);

// Where the imports of a program are found: the library folder, and how a library file's text is
// read (an editor gives the text of an unsaved buffer in place of the file's).
struct LibrarySource {
  std::string dir;
  std::function<std::optional<std::string>(const std::string& file)> read;
};

// The same, with the library files found and read through `source`.
Program expand_tracked(const std::string& name, const std::string& text,
                       const LibrarySource& source);

// The Luvex library as the packages install it, when it is there: the install prefix's own
// share/luvex/libs of the running program (found from /proc/self/exe), else /usr/share/luvex/libs;
// the empty text when neither is a folder.
std::string installed_library();

// When the program looks for its imports in luvex/libs (LUVEX_LIB_PATH is not set), that folder
// is missing and the library is installed: a note naming the installed library and the two ways
// to use it, for the reports of an import that finds nothing. Else the empty text.
std::string installed_library_note(const Program& p);

// The modules that the library folder `dir` holds ("music.scale" for music/scale.lx), sorted;
// at most the first 4,096 entries of the folder are looked at, down to 8 folders deep, and
// folders that cannot be read are passed over. The lint's suggestions and the language server's
// completion both list them so.
std::vector<std::string> library_modules(const std::string& dir);

}  // namespace luvex::lint
