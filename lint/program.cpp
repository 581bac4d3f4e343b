// Loading a script and expanding its imports with each line's origin kept.
#include "lint/program.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "common/text.h"
#include "interp/syntax.h"
#include "prep/container_file.h"
#include "prep/imports.h"
#include "prep/source_files.h"

namespace luvex::lint {

using namespace syntax;

namespace {

// Gives the index of a file, adding the name if it is new, so a library imported twice has one
// entry. expand_tracked enters the script first, which makes index 0 the script or container
// itself.
std::size_t file_index(Program& p, const std::string& name) {
  auto it = std::find(p.files.begin(), p.files.end(), name);
  if (it != p.files.end()) return static_cast<std::size_t>(it - p.files.begin());
  p.files.push_back(name);
  return p.files.size() - 1;
}

// Appends `text` to the expanded text and records its non-empty lines, numbered from
// `first_line` in file `file`; the newline that ends each piece is appended by the caller.
void add_lines(Program& p, std::string_view text, std::size_t file, std::size_t first_line,
               bool from_library) {
  std::size_t pos = 0;
  std::size_t number = first_line;
  while (pos <= text.size()) {
    std::size_t end = std::min(text.find('\n', pos), text.size());
    if (end > pos) {
      p.lines.push_back(
          SourceLine{std::string(text.substr(pos, end - pos)), file, number, from_library});
    }
    if (end == text.size()) break;
    pos = end + 1;
    ++number;
  }
  // The text goes in whole, empty lines included; p.lines alone leaves them out.
  p.expanded.append(text);
}

}  // namespace

Program expand_tracked(const std::string& name, const std::string& whole) {
  return expand_tracked(name, whole, LibrarySource{library_directory(), read_library_file});
}

// Rebuilds the script line by line, putting a marker and the library text where an import can be
// read. Empty lines of the script are dropped but still counted: "a\n\nb" expands to "a\nb\n" with
// the numbers 1 and 3. The library text is added as it is, so an import line inside it is not
// expanded here.
Program expand_tracked(const std::string& name, const std::string& whole,
                       const LibrarySource& source) {
  Program p;
  p.files.push_back(name);
  p.library_dir = source.dir;
  std::string_view text = until_nul(whole);
  bool any_line = false;
  std::size_t pos = 0;
  std::size_t number = 1;
  while (pos < text.size()) {
    std::size_t end = std::min(text.find('\n', pos), text.size());
    if (end > pos) {
      any_line = true;
      std::string_view line = text.substr(pos, end - pos);
      std::string_view s = trim(line);
      // Stays empty for an ordinary line and for an import whose file cannot be read; both are
      // then copied unchanged further down.
      std::optional<std::string> library;
      std::string module;
      if (s.starts_with("import ")) {
        module = module_path(trim(s.substr(7)));
        std::string file = library_file(p.library_dir, module);
        library = source.read(file);
        if (library) {
          // The marker stands where the import line stood.
          add_lines(p, "# imported " + module, 0, number, false);
          // back() is the marker just added, so this has to come before the library's own lines
          // are appended.
          p.lines.back().import_indent = indent_width(line);
          p.expanded.push_back('\n');
          add_lines(p, until_nul(*library), file_index(p, file), 1, true);
          p.expanded.push_back('\n');
        }
      }
      if (!library) {
        add_lines(p, line, 0, number, false);
        p.expanded.push_back('\n');
      }
    }
    if (end == text.size()) break;
    pos = end + 1;
    ++number;
  }
  // A text with no line to record, such as one of newlines alone, is kept as it stands instead of
  // becoming empty.
  if (!any_line) p.expanded = std::string(text);
  return p;
}

namespace {

// The lines of a text, numbered from 1; a final newline ends the last line.
std::vector<std::string_view> numbered_lines(std::string_view text) {
  // The empty entry at 0 makes the index equal the line number: "a\nb\n" gives three entries, with
  // a at 1 and b at 2.
  std::vector<std::string_view> lines{std::string_view()};
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = std::min(text.find('\n', pos), text.size());
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

// Each marker "# imported M" of the stored text that is followed by the exact lines of the library
// file M sends those lines to that file.
void trace_container_imports(Program& p, std::string_view stored) {
  std::vector<std::string_view> raw = numbered_lines(until_nul(stored));
  // For each stored line, the file and line it came from. A file index of 0 means "not moved", as
  // no library has that index.
  std::vector<std::pair<std::size_t, std::size_t>> origin(raw.size(), {0, 0});
  for (std::size_t n = 1; n < raw.size(); ++n) {
    std::string_view s = trim(raw[n]);
    if (!s.starts_with("# imported ")) continue;
    std::string file = library_file(p.library_dir, s.substr(11));
    std::optional<std::string> library = read_library_file(file);
    if (!library) continue;
    std::vector<std::string_view> lib = numbered_lines(until_nul(*library));
    if (n + lib.size() - 1 >= raw.size()) continue;
    bool same = true;
    for (std::size_t j = 1; j < lib.size() && same; ++j) same = raw[n + j] == lib[j];
    if (!same) continue;
    std::size_t index = file_index(p, file);
    for (std::size_t j = 1; j < lib.size(); ++j) origin[n + j] = {index, j};
    // Steps over the matched lines, so a marker inside the library's text is not matched on its
    // own.
    n += lib.size() - 1;
  }
  for (SourceLine& sl : p.lines) {
    // Lines that expand_tracked already gave to a library are passed over, because their numbers
    // do not refer to the stored text.
    if (sl.file != 0 || sl.line >= origin.size() || origin[sl.line].first == 0) continue;
    // The file is set before the line, since sl.line is still the index into origin.
    sl.file = origin[sl.line].first;
    sl.line = origin[sl.line].second;
    sl.from_library = true;
  }
}

}  // namespace

// Gives nullopt when the text cannot be read. A container goes through the same expansion as a
// script, and afterwards the lines of imports it already holds are traced back to their library
// files.
std::optional<Program> load_program(const std::string& path) {
  bool container = path.ends_with(".lbin");
  std::optional<std::string> text = container ? read_container_source(path) : read_all(path);
  if (!text) return std::nullopt;
  Program p = expand_tracked(path, *text);
  if (container) {
    p.container = true;
    trace_container_imports(p, *text);
  }
  return p;
}

std::string installed_library() {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> places;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // Two levels up from the program: /opt/luvex/bin/luvex-lint leads to
  // /opt/luvex/share/luvex/libs. This place is tried before the system-wide one.
  if (!ec && exe.has_parent_path()) places.push_back(exe.parent_path().parent_path() / "share/luvex/libs");
  places.emplace_back("/usr/share/luvex/libs");
  for (const fs::path& dir : places) {
    if (fs::is_directory(dir, ec)) return dir.lexically_normal().generic_string();
  }
  return "";
}

// Gives advice to append to a message, or an empty string. It speaks up when LUVEX_LIB_PATH is
// unset or empty, the default folder is in use and does not exist, and an installed library is
// found.
std::string installed_library_note(const Program& p) {
  const char* set = std::getenv("LUVEX_LIB_PATH");
  if ((set != nullptr && *set != '\0') || p.library_dir != "luvex/libs") return "";
  std::error_code ec;
  if (std::filesystem::exists(p.library_dir, ec)) return "";
  // Looked up once per process, as the result does not depend on p.
  static const std::string installed = installed_library();
  if (installed.empty()) return "";
  return "; the library is installed in '" + installed + "': run with LUVEX_LIB_PATH=" + installed +
         ", or make the link luvex/libs here (ln -s " + installed + " luvex/libs)";
}

// Lists the modules below dir by their dotted names, sorted because directory iteration has no set
// order. A folder that cannot be opened gives an empty list.
std::vector<std::string> library_modules(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<std::string> modules;
  std::error_code ec;
  std::size_t seen = 0;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
  // The bound of 4096 counts all entries visited, folders and other files too, so a huge tree
  // cannot hold up the caller.
  for (; !ec && it != end && seen < 4096; it.increment(ec), ++seen) {
    if (it.depth() > 8) {
      // Keeps the walk from going further down; the entry itself is left out as well.
      it.disable_recursion_pending();
      continue;
    }
    const fs::path& path = it->path();
    std::error_code kind;
    if (path.extension() != ".lx" || !it->is_regular_file(kind)) continue;
    std::string rel = path.lexically_relative(dir).generic_string();
    if (rel.size() < 4) continue;
    // Drops the three characters of ".lx", so "audio/tone.lx" becomes "audio/tone" and then
    // "audio.tone".
    rel.resize(rel.size() - 3);
    std::replace(rel.begin(), rel.end(), '/', '.');
    modules.push_back(rel);
  }
  std::sort(modules.begin(), modules.end());
  return modules;
}

}  // namespace luvex::lint
