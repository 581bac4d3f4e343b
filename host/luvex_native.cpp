// The luvex command: reads the command word and carries out one of the six commands.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/memory.h"
#include "host/commands.h"
#include "host/container.h"
#include "host/large_stack.h"
#include "interp/runtime.h"

namespace {

struct Invocation {
  int argc;
  char** argv;
};

bool is(const char* word, const char* command) { return std::strcmp(word, command) == 0; }

int dispatch(void* p) {
  const Invocation& call = *static_cast<Invocation*>(p);
  int argc = call.argc;
  char** argv = call.argv;
  if (argc < 2) {
    std::fputs("luvex: run/build/check/index/repl/version\n", stderr);
    return 2;
  }
  const char* word = argv[1];
  if (is(word, "version")) return luvex::command_version();
  if (is(word, "index") && argc >= 3) return luvex::command_index(argv[2]);
  auto runtime = std::make_unique<luvex::Runtime>();
  if (is(word, "run") && argc >= 3) return luvex::command_run(*runtime, argv[2]);
  if (is(word, "check") && argc >= 3) return luvex::command_check(argv[2]);
  if (is(word, "build") && argc >= 3) return luvex::command_build(argc, argv);
  if (is(word, "repl")) return luvex::command_repl(*runtime);
  std::fputs("invalid command\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  luvex::install_out_of_memory_handler();
  // Output to a pipe or file goes out in large blocks; a terminal keeps its line buffering.
  if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  Invocation call{argc, argv};
  int status = luvex::run_on_large_stack(&dispatch, &call);
  // Output that could not be written is a failure of the command, whatever it did otherwise.
  if (luvex::report_stdout_failure()) return 1;
  return status;
}
