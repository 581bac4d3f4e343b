// luvex_reference FILE: runs a program file by the reference evaluator, for the script tests,
// which run every script through both this and `luvex run`. Imports are expanded as `luvex run`
// expands them; a file that cannot be read gets the same report and status.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "common/memory.h"
#include "interp/reference.h"
#include "interp/runtime.h"
#include "prep/imports.h"
#include "prep/source_files.h"
#include "tests/interp/large_stack.h"

int main(int argc, char** argv) {
  luvex::install_out_of_memory_handler();
  if (argc != 3 || std::string(argv[1]) != "run") {
    std::fputs("usage: luvex_reference run FILE\n", stderr);
    return 2;
  }
  if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  std::optional<std::string> text = luvex::read_all(argv[2]);
  if (!text) {
    std::perror(argv[2]);
    return 1;
  }
  std::string program = luvex::expand_imports(*text);
  auto run = [&] {
    luvex::Runtime rt;
    luvex::reference_run(rt, program);
    luvex::runtime_free(rt);
  };
  luvex::testing::run_on_large_stack(run);
  return 0;
}
