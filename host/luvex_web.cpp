// The browser's host: runs one script file of the in-memory file system the way `luvex run` does.
//
// The page's worker creates a fresh module instance for every run, writes the script and the
// library folder luvex/libs into the instance's file system, and calls luvex_web_run once.
// Standard input, output and error are devices of that file system, which the worker feeds and
// reads; the files the script wrote stay there for the worker to read back.
#include <emscripten/stack.h>
#include <pthread.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "common/memory.h"
#include "interp/runtime.h"
#include "interp/builtin_docs.h"
#include "lint/checks.h"
#include "lint/program.h"
#include "lint/report.h"
#include "prep/imports.h"
#include "prep/source_files.h"

namespace {

// The program text of FILE with its imports expanded, or nothing after the system error report
// for FILE, as `luvex run` loads a source file. (The page names every script *.lx, so the
// compiled containers that `luvex run` also takes never reach this host.)
std::optional<std::string> load(const char* file) {
  std::optional<std::string> text = luvex::read_all(file);
  if (!text) {
    std::perror(file);
    return std::nullopt;
  }
  return luvex::expand_imports(*text);
}

}  // namespace

// The toolchain's single-threaded pthread_getattr_np reports success but fills in nothing, and
// the interpreter reads its stack's bounds through it to stop calls before the stack runs out.
// The link sends both calls here (--wrap): the instance has one stack, and these are its bounds.
extern "C" int __wrap_pthread_getattr_np(pthread_t, pthread_attr_t* attr) {
  *attr = pthread_attr_t{};
  return 0;
}

extern "C" int __wrap_pthread_attr_getstack(const pthread_attr_t*, void** addr, std::size_t* size) {
  std::uintptr_t end = emscripten_stack_get_end();
  *addr = reinterpret_cast<void*>(end);
  *size = emscripten_stack_get_base() - end;
  return 0;
}

// Exhausted memory is reported as "malloc: Cannot allocate memory", the text `luvex` prints on
// Linux; the toolchain's C library words ENOMEM differently. The link sends strerror here too.
extern "C" char* __real_strerror(int error);
extern "C" char* __wrap_strerror(int error) {
  static char cannot_allocate[] = "Cannot allocate memory";
  return error == ENOMEM ? cannot_allocate : __real_strerror(error);
}

// Returns the exit status `luvex run FILE` has: 0, or 1 when FILE cannot be loaded. Exhausted
// memory ends the instance through exit(2), as it ends the native process.
extern "C" int luvex_web_run(const char* file) {
  luvex::install_out_of_memory_handler();
  // Each line reaches the page as soon as it is printed: a run has no end to wait for when the
  // user stops it.
  std::setvbuf(stdout, nullptr, _IOLBF, 1 << 16);
  std::optional<std::string> text = load(file);
  if (!text) return 1;
  auto runtime = std::make_unique<luvex::Runtime>();
  luvex::runtime_run(*runtime, *text);
  luvex::runtime_free(*runtime);
  std::fflush(stdout);
  return 0;
}

// The report `luvex-lint FILE` prints, byte for byte: one "FILE:LINE:COLUMN: warning: ..." line per
// diagnostic; the empty text when there is none or FILE cannot be read. The text stays valid until
// the next call.
extern "C" const char* luvex_web_lint(const char* file) {
  static std::string report;
  report.clear();
  std::optional<luvex::lint::Program> program = luvex::lint::load_program(file);
  if (program) {
    for (const luvex::lint::Diagnostic& d : luvex::lint::lint_program(*program)) {
      report += luvex::lint::text_form(d);
      report += '\n';
    }
  }
  return report.c_str();
}

// The hover text of a built-in (Markdown), or the empty text for a name that is none.
extern "C" const char* luvex_web_hover(const char* name) {
  static std::string text;
  const luvex::BuiltinRow* row = luvex::builtin_row(name);
  text = row ? luvex::builtin_markdown(*row) : std::string();
  return text.c_str();
}
