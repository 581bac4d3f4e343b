// The REPL's two ways of reading a line. The line-editing library is loaded only when a terminal
// types into the REPL, so running scripts never pays for loading it.
#include "host/line_reader.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#ifdef LUVEX_LINE_EDITING_LIBRARIES
#include <dlfcn.h>
#endif

namespace luvex {
namespace {

constexpr std::size_t kPlainLineBytes = 4096;

// The two functions of the readline interface that the REPL uses; libedit offers the same.
struct EditingLibrary {
  char* (*readline)(const char*) = nullptr;
  int (*add_history)(const char*) = nullptr;
};

std::optional<EditingLibrary> load_editing_library() {
#ifdef LUVEX_LINE_EDITING_LIBRARIES
  for (const char* name : {LUVEX_LINE_EDITING_LIBRARIES}) {
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) continue;
    EditingLibrary lib;
    lib.readline = reinterpret_cast<char* (*)(const char*)>(dlsym(handle, "readline"));
    lib.add_history = reinterpret_cast<int (*)(const char*)>(dlsym(handle, "add_history"));
    if (lib.readline != nullptr && lib.add_history != nullptr) return lib;
    dlclose(handle);
  }
#endif
  return std::nullopt;
}

// The library hands back a line it allocated with malloc.
struct FreeLine {
  void operator()(char* line) const { std::free(line); }
};

}  // namespace

struct LineReader::Editing {
  EditingLibrary lib;
};

LineReader::LineReader() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return;
  if (std::optional<EditingLibrary> lib = load_editing_library()) {
    editing_ = std::make_unique<Editing>(Editing{*lib});
  }
}

LineReader::~LineReader() = default;

std::optional<std::string> LineReader::read(const char* prompt) {
  std::fflush(stdout);
  if (editing_) {
    std::unique_ptr<char, FreeLine> line(editing_->lib.readline(prompt));
    if (!line) return std::nullopt;
    if (line.get()[0] != '\0') editing_->lib.add_history(line.get());
    return std::string(line.get()) + "\n";
  }
  std::fputs(prompt, stdout);
  std::fflush(stdout);
  char line[kPlainLineBytes];
  if (std::fgets(line, sizeof line, stdin) == nullptr) return std::nullopt;
  return std::string(line);
}

bool LineReader::editing() const { return editing_ != nullptr; }

}  // namespace luvex
