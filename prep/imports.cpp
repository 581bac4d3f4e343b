// Replacing import lines by library texts.
#include "prep/imports.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "common/memory.h"
#include "common/text.h"
#include "prep/source_files.h"
#include "prep/text_buffer.h"

namespace luvex {
namespace {

constexpr std::size_t kMaxModuleChars = 511;
constexpr std::size_t kMaxPathChars = 2047;


// A library that cannot be read is no error here: the import line is then copied as written,
// indentation included.
void expand_line(TextBuffer& out, std::string_view line, const std::string& dir) {
  std::string_view s = trim(line);
  if (s.starts_with("import ")) {
    // With the default directory, "import tones.pitch" opens "luvex/libs/tones/pitch.lx".
    std::string module = module_path(trim(s.substr(7)));
    if (std::optional<std::string> library = read_library_file(library_file(dir, module))) {
      out.append("# imported ");
      out.append(module);
      out.append("\n");
      // A NUL pasted in from a library would hide the rest of the program from readers that stop
      // at the first one.
      out.append(until_nul(*library));
      out.append("\n");
      return;
    }
  }
  out.append(line);
  out.append("\n");
}

}  // namespace

std::string module_path(std::string_view name) {
  std::string path(name);
  std::replace(path.begin(), path.end(), '.', '/');
  return path;
}

// A module name or a file name longer than its bound names no library: cut short, it would name
// another file (".../m." for ".../m.lx").
std::string library_file(const std::string& dir, std::string_view module) {
  if (module.size() > kMaxModuleChars) return std::string();
  std::string file = dir + "/" + std::string(module) + ".lx";
  if (file.size() > kMaxPathChars) return std::string();
  return file;
}

std::string library_directory() {
  const char* dir = std::getenv("LUVEX_LIB_PATH");
  return dir != nullptr && dir[0] != '\0' ? std::string(dir) : std::string("luvex/libs");
}

std::string expand_imports(std::string_view text) {
  text = until_nul(text);
  std::string dir = library_directory();
  TextBuffer out;
  bool any_line = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // After the last newline find gives npos, the largest size_t, which min turns into the text's
    // end.
    std::size_t end = std::min(text.find('\n', pos), text.size());
    // In "a\n\nb" the second pass has pos and end both 2 and writes nothing; a line of blanks
    // still counts as a line.
    if (end > pos) {
      any_line = true;
      expand_line(out, text.substr(pos, end - pos), dir);
    }
    pos = end + 1;
  }
  // Text made only of newlines would otherwise come out empty.
  if (!any_line) return xstrdup(text);
  return out.take();
}

}  // namespace luvex
