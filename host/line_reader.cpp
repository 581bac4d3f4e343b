// The REPL's two ways of reading a line. The line-editing library is loaded only when a terminal
// types into the REPL, so running scripts never pays for loading it.
#include "host/line_reader.h"

#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#ifdef LUVEX_LINE_EDITING_LIBRARIES
#include <dlfcn.h>
#endif

namespace luvex {
namespace {

constexpr std::size_t kPlainLineBytes = 4096;

// The history file keeps the newest lines, at most this many.
constexpr int kHistoryLines = 1000;

using KeyCommand = int (*)(int, int);
using KeyReader = int (*)(FILE*);

// The functions of the readline interface that the REPL uses; libedit offers the same.
struct EditingLibrary {
  char* (*readline)(const char*) = nullptr;
  int (*add_history)(const char*) = nullptr;
  int (*bind_key)(int, KeyCommand) = nullptr;  // optional, as are all below
  KeyCommand insert = nullptr;
  void (*stifle_history)(int) = nullptr;
  int (*read_history)(const char*) = nullptr;
  int (*write_history)(const char*) = nullptr;
  KeyReader* getc_function = nullptr;  // libedit only: the variable that says how keys are read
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
    lib.stifle_history = reinterpret_cast<void (*)(int)>(dlsym(handle, "stifle_history"));
    lib.read_history = reinterpret_cast<int (*)(const char*)>(dlsym(handle, "read_history"));
    lib.write_history = reinterpret_cast<int (*)(const char*)>(dlsym(handle, "write_history"));
    if (dlsym(handle, "el_init") != nullptr)
      lib.getc_function = reinterpret_cast<KeyReader*>(dlsym(handle, "rl_getc_function"));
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

// The terminal's character set (from the environment) while the library reads a line, so that
// what is typed in UTF-8 comes back whole; scripts always run in the "C" locale. Where the
// environment names no UTF-8 character set (the "C" locale, no LANG at all), the library reads in
// C.UTF-8 all the same: in a character set of single bytes it would drop every byte above 127.
class TerminalCharacters {
 public:
  TerminalCharacters() {
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  }
  ~TerminalCharacters() { std::setlocale(LC_CTYPE, "C"); }
  TerminalCharacters(const TerminalCharacters&) = delete;
  TerminalCharacters& operator=(const TerminalCharacters&) = delete;
};

// What the key reader needs to know: whether a key other than end of input was typed since the
// current line began, and whether the terminal types UTF-8.
bool typed_in_line = false;
bool terminal_utf8 = false;

int read_byte(FILE* in) {
  unsigned char byte = 0;
  for (;;) {
    ssize_t got = ::read(fileno(in), &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    return EOF;
  }
}

// A byte that is not part of well-formed UTF-8 travels through the library as a character of
// the private-use block U+F780..U+F7FF, and is put back as that byte when the line comes back.
constexpr int kByteCharacters = 0xF700;

// Bytes read ahead of an ill-formed sequence, handed out before the next read.
unsigned char pending[4];
int pending_count = 0;

int next_byte(FILE* in) {
  if (pending_count > 0) {
    int byte = pending[0];
    std::memmove(pending, pending + 1, static_cast<std::size_t>(--pending_count));
    return byte;
  }
  return read_byte(in);
}

// Reads keys for libedit, which echoes "^D" when the end-of-input key ends an empty line: that
// key, typed first on a line, reaches it as the end of input itself, which it does not echo.
// libedit takes each value this returns as one character, so UTF-8 arrives decoded, and any other
// byte above 127 as its stand-in character.
int read_key(FILE* in) {
  int key = next_byte(in);
  if (key == EOF) return EOF;
  constexpr int kEndOfInput = 4;  // Control-D
  if (key == kEndOfInput && !typed_in_line) return EOF;
  typed_in_line = true;
  if (key < 0x80 || !terminal_utf8) return key;
  if (key < 0xC2 || key > 0xF4) return kByteCharacters + key;
  int more = key >= 0xF0 ? 3 : key >= 0xE0 ? 2 : 1;
  int code = key & (0x3F >> more);
  unsigned char seen[3];
  for (int k = 0; k < more; ++k) {
    int next = next_byte(in);
    if (next == EOF || (next & 0xC0) != 0x80) {
      // Ill-formed: the lead byte stands for itself, and what followed it is read again.
      int n = 0;
      for (int j = 0; j < k; ++j) pending[n++] = seen[j];
      if (next != EOF) pending[n++] = static_cast<unsigned char>(next);
      pending_count = n;
      return kByteCharacters + key;
    }
    seen[k] = static_cast<unsigned char>(next);
    code = (code << 6) | (next & 0x3F);
  }
  bool shortest = !(more == 2 && code < 0x800) && !(more == 3 && (code < 0x10000 || code > 0x10FFFF));
  bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (!shortest || surrogate) {
    for (int j = 0; j < more; ++j) pending[j] = seen[j];
    pending_count = more;
    return kByteCharacters + key;
  }
  return code;
}

// The line as typed: each stand-in character (its UTF-8 form EF 9E 80 .. EF 9F BF) becomes its
// byte again.
std::string typed_bytes(const char* line) {
  std::string out;
  for (const char* p = line; *p != '\0'; ++p) {
    auto b0 = static_cast<unsigned char>(p[0]);
    if (b0 == 0xEF && (static_cast<unsigned char>(p[1]) == 0x9E || static_cast<unsigned char>(p[1]) == 0x9F) &&
        (static_cast<unsigned char>(p[2]) & 0xC0) == 0x80) {
      int code = 0xF000 | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
      int byte = code - kByteCharacters;
      if (byte >= 0x80 && byte <= 0xFF) {
        out.push_back(static_cast<char>(byte));
        p += 2;
        continue;
      }
    }
    out.push_back(*p);
  }
  return out;
}

// The history file in the home folder, or nothing when there is no home folder.
std::string history_path() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return {};
  return std::string(home) + "/.luvex_history";
}

}  // namespace

struct LineReader::Editing {
  EditingLibrary lib;
  std::string rest;          // what is left of an edited line longer than one plain read
  std::string history_file;  // empty when the history is not kept
};

LineReader::LineReader() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return;
  std::optional<EditingLibrary> lib = load_editing_library();
  if (!lib) return;
  editing_ = std::make_unique<Editing>(Editing{*lib, {}, history_path()});
  TerminalCharacters characters;
  terminal_utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  // The key reader is set first: the library settles how it reads keys when it starts, and
  // binding a key starts it.
  if (lib->getc_function != nullptr) *lib->getc_function = read_key;
  // A tab typed into a line is part of the program (inside a text, say), not a request to
  // complete a file name.
  if (lib->bind_key != nullptr && lib->insert != nullptr) lib->bind_key('\t', lib->insert);
  if (lib->stifle_history == nullptr || lib->read_history == nullptr || lib->write_history == nullptr)
    editing_->history_file.clear();
  if (!editing_->history_file.empty()) {
    lib->stifle_history(kHistoryLines);
    lib->read_history(editing_->history_file.c_str());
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
      std::unique_ptr<char, FreeLine> edited;
      {
        TerminalCharacters characters;
        typed_in_line = false;
        edited.reset(editing_->lib.readline(prompt));
      }
      if (!edited) return std::nullopt;
      if (edited.get()[0] != '\0') {
        editing_->lib.add_history(edited.get());
        save_history();
      }
      line = typed_bytes(edited.get()) + "\n";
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

// The whole history is written after every line, so that it survives however the REPL ends. The
// file is made readable by its owner only; when it cannot be made (a home folder that is not
// writable), the history stays in memory for this session.
void LineReader::save_history() {
  const std::string& path = editing_->history_file;
  if (path.empty()) return;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    editing_->history_file.clear();
    return;
  }
  ::close(fd);
  if (editing_->lib.write_history(path.c_str()) != 0) editing_->history_file.clear();
}

bool LineReader::editing() const { return editing_ != nullptr; }

}  // namespace luvex
