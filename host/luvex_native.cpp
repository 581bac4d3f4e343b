// The luvex command: reads the command word and carries out one of the six commands.
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/memory.h"
#include "host/commands.h"
#include "media/qor_wendrel.h"

namespace {

// The threads a large WAV file or frame is made on: LUVEX_THREADS when it is a whole number of 1
// or more, otherwise every core the process may run on. 1 makes every file on the main thread.
int media_threads() {
  if (const char* text = std::getenv("LUVEX_THREADS"); text != nullptr && *text != '\0') {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    if (*end == '\0' && errno == 0 && n >= 1) return n > 1 << 16 ? 1 << 16 : static_cast<int>(n);
  }
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) {
    return CPU_COUNT(&cores);
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  luvex::install_out_of_memory_handler();
  qor_wendrel_set_threads(media_threads());
  // Output to a pipe or file goes out in large blocks; a terminal keeps its line buffering.
  if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  int status = luvex::command_line(argc, argv);
  // Output that could not be written is a failure of the command, whatever it did otherwise.
  if (luvex::report_stdout_failure()) return 1;
  return status;
}
