// Import expansion: every line whose trimmed text begins with "import " is replaced by the library
// file it names, found in one library directory.
#pragma once

#include <string>
#include <string_view>

namespace luvex {

// The library directory: LUVEX_LIB_PATH when it is set and not empty, else "luvex/libs".
std::string library_directory();

// The module path an import names: "a.b.c" names "a/b/c".
std::string module_path(std::string_view name);

// The library file of a module path: "DIR/MODULE.lx"; the empty name, which opens nothing, for a
// module path of more than 511 characters or a file name of more than 2,047.
std::string library_file(const std::string& dir, std::string_view module);

// A new text in which each import line whose library can be read becomes the marker line
// "# imported <module/path>", the library's text and a newline; other lines are copied with a
// newline each. Empty lines are dropped; a text with no line at all is returned unchanged.
// Expansion is not recursive: import lines inside a library are pasted in as they stand.
std::string expand_imports(std::string_view text);

}  // namespace luvex
