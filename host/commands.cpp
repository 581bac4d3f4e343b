// version, repl, run and check, with the reports and exit statuses they choose.
#include "host/commands.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "host/container.h"
#include "host/line_reader.h"
#include "mathbridge/qor_mathbridge.h"
#include "prep/bracket_check.h"
#include "prep/imports.h"
#include "prep/source_files.h"

namespace luvex {
namespace {

bool is(const char* word, const char* command) { return std::strcmp(word, command) == 0; }

bool names_container(const std::string& file) { return file.ends_with(".lbin"); }

// The program text of FILE with its imports expanded, or nothing after the system error report
// for FILE.
std::optional<std::string> load(const char* file) {
  std::string path(file);
  std::optional<std::string> text = names_container(path) ? read_container_source(path)
                                                          : read_all(path);
  if (!text) {
    std::perror(file);
    return std::nullopt;
  }
  return expand_imports(*text);
}

}  // namespace

bool report_stdout_failure() {
  errno = 0;
  // A failed write keeps its bytes in the buffer, so flushing again tells the error number.
  bool flushed = std::fflush(stdout) == 0;
  if (flushed && !std::ferror(stdout)) return false;
  if (flushed || errno == 0) errno = EIO;
  std::perror("stdout");
  return true;
}

int command_version() {
  std::printf("Luvex 10 Wendrel Native Host 1.0 \u2014 Math ABI %u \u2014 no C++/Julia/Python runtime\n",
              qor_math_abi_version());
  return 0;
}

// Every line is a program of its own: nothing survives from one line to the next.
int command_repl(Runtime& rt) {
  std::fputs("Luvex 10 Wendrel Native Host REPL\n", stdout);
  LineReader reader;
  for (;;) {
    errno = 0;
    std::optional<std::string> line = reader.read("> ");
    if (std::ferror(stdout)) {
      // Nobody sees the prompts or the output: the loop ends rather than reading on. The failed
      // flush of the prompt dropped the buffer, so its error number is the one to report.
      if (errno == 0) errno = EIO;
      std::perror("stdout");
      std::clearerr(stdout);
      return 1;
    }
    if (!line) {
      // A read error is no end of input (standard input a folder, say).
      if (std::ferror(stdin)) {
        if (errno == 0) errno = EIO;
        std::perror("stdin");
        return 1;
      }
      // On a terminal the shell's prompt then starts on a line of its own.
      if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) std::fputs("\n", stdout);
      return 0;
    }
    if (line->starts_with(":q")) return 0;
    runtime_run(rt, *line);
    runtime_free(rt);
  }
}

int command_run(Runtime& rt, const char* file) {
  std::optional<std::string> text = load(file);
  if (!text) return 1;
  runtime_run(rt, *text);
  runtime_free(rt);
  return 0;
}

int command_check(const char* file) {
  std::optional<std::string> text = load(file);
  if (!text) return 1;
  if (static_check(*text) == 1) {
    std::puts("OK native Luvex C bootstrap");
    return 0;
  }
  std::puts("ERROR static check");
  return 1;
}

int command_line(int argc, char** argv, void (*prepare)(Runtime&)) {
  if (argc < 2) {
    std::fputs("luvex: run/build/check/index/repl/version\n", stderr);
    return 2;
  }
  const char* word = argv[1];
  if (is(word, "version")) return command_version();
  if (is(word, "index") && argc >= 3) return command_index(argv[2]);
  auto runtime = std::make_unique<Runtime>();
  if (prepare != nullptr) prepare(*runtime);
  if (is(word, "run") && argc >= 3) return command_run(*runtime, argv[2]);
  if (is(word, "check") && argc >= 3) return command_check(argv[2]);
  if (is(word, "build") && argc >= 3) return command_build(argc, argv);
  if (is(word, "repl")) return command_repl(*runtime);
  std::fputs("invalid command\n", stderr);
  return 2;
}

}  // namespace luvex
