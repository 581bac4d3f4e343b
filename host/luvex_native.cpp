// The luvex command: reads the command word and carries out one of the six commands.
#include <unistd.h>

#include <cstdio>

#include "common/memory.h"
#include "host/commands.h"

int main(int argc, char** argv) {
  luvex::install_out_of_memory_handler();
  // Output to a pipe or file goes out in large blocks; a terminal keeps its line buffering.
  if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  int status = luvex::command_line(argc, argv);
  // Output that could not be written is a failure of the command, whatever it did otherwise.
  if (luvex::report_stdout_failure()) return 1;
  return status;
}
