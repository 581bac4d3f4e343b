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

using KeyCommand = int (*)(int, int);

// The functions of the readline interface that the REPL uses; libedit offers the same.
struct EditingLibrary {
  char* (*readline)(const char*) = nullptr;
  int (*add_history)(const char*) = nullptr;
  int (*bind_key)(int, KeyCommand) = nullptr;  // optional, as is insert
  KeyCommand insert = nullptr;
};

std::optional<EditingLibrary> load_editing_library() {
#ifdef LUVEX_LINE_EDITING_LIBRARIES
  for (const char* name : {LUVEX_LINE_EDITING_LIBRARIES}) {
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) continue;
    EditingLibrary lib;
    lib.readline = reinterpret_cast<char* (*)(const char*)>(dlsym(handle, "readline"));
    lib.add_history = reinterpret_cast<int (*)(const char*)>(dlsym(handle, "add_history"));
    lib.bind_key = reinterpret_cast<int (*)(int, KeyCommand)>(dlsym(handle, "rl_bind_key"));
    lib.insert = reinterpret_cast<KeyCommand>(dlsym(handle, "rl_insert"));
    if (lib.readline != nullptr && lib.add_history != nullptr) return lib;
    dlclose(handle);
  }
#endif
  return std::nullopt;
}

void show_prompt(const char* prompt) {
  std::fputs(prompt, stdout);
  std::fflush(stdout);
}

// The library hands back a line it allocated with malloc.
struct FreeLine {
  void operator()(char* line) const { std::free(line); }
};

}  // namespace

struct LineReader::Editing {
  EditingLibrary lib;
  std::string rest;  // what is left of an edited line longer than one plain read
};

LineReader::LineReader() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return;
  if (std::optional<EditingLibrary> lib = load_editing_library()) {
    editing_ = std::make_unique<Editing>(Editing{*lib, {}});
    // A tab typed into a line is part of the program (inside a text, say), not a request to
    // complete a file name.
    if (lib->bind_key != nullptr && lib->insert != nullptr) lib->bind_key('\t', lib->insert);
  }
}

LineReader::~LineReader() = default;

std::optional<std::string> LineReader::read(const char* prompt) {
  std::fflush(stdout);
  if (editing_) {
    // A long edited line runs in the same pieces as a long line read plainly, each after a
    // prompt of its own.
    std::string line;
    if (!editing_->rest.empty()) {
      show_prompt(prompt);
      line = std::move(editing_->rest);
    } else {
      std::unique_ptr<char, FreeLine> edited(editing_->lib.readline(prompt));
      if (!edited) return std::nullopt;
      if (edited.get()[0] != '\0') editing_->lib.add_history(edited.get());
      line = std::string(edited.get()) + "\n";
    }
    if (line.size() > kPlainLineBytes - 1) {
      editing_->rest = line.substr(kPlainLineBytes - 1);
      line.resize(kPlainLineBytes - 1);
    }
    return line;
  }
  show_prompt(prompt);
  char line[kPlainLineBytes];
  if (std::fgets(line, sizeof line, stdin) == nullptr) return std::nullopt;
  return std::string(line);
}

bool LineReader::editing() const { return editing_ != nullptr; }

}  // namespace luvex
