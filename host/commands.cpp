// version, repl, run and check, with the reports and exit statuses they choose.
#include "host/commands.h"

#include <cstdio>
#include <cstring>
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
    std::optional<std::string> line = reader.read("> ");
    if (!line) return 0;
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

}  // namespace luvex
