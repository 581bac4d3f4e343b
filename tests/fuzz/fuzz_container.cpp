// Fuzz target: arbitrary bytes as a container file (the source reader and the index command, from
// a file and from a pipe) and as a source file built into a container, which must read back as its expanded text and index.
// Every file lives in the target's scratch folder; standard output goes to a capture file there.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "host/container.h"
#include "prep/bracket_check.h"
#include "prep/imports.h"
#include "tests/fuzz/container_model.h"
#include "tests/fuzz/memory_cap.h"
#include "tests/fuzz/scratch.h"

namespace {

using luvex_fuzz::check;
using luvex_fuzz::IndexResult;

struct Paths {
  std::string input;      // the fuzz input as a container
  std::string source;     // the fuzz input as a source file for build
  std::string built;      // what build writes
  std::string captured;   // standard output
};

Paths g_paths;

// Inputs up to this size also go through a pipe, which holds them without a reader.
constexpr std::size_t kPipeBytes = 16384;

// Makes standard input a pipe that holds bytes and then ends (the input is below the size of a
// pipe's buffer), so that "/dev/stdin" names a file that tells no size.
void pipe_as_stdin(std::string_view bytes) {
  int ends[2];
  check(::pipe(ends) == 0, "a pipe can be made");
  check(::write(ends[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
        "the pipe takes the whole input");
  ::close(ends[1]);
  check(::dup2(ends[0], STDIN_FILENO) == STDIN_FILENO, "the pipe becomes standard input");
  ::close(ends[0]);
}

void clear_output() {
  std::fflush(stdout);
  check(::ftruncate(fileno(stdout), 0) == 0, "the capture file can be emptied");
  std::rewind(stdout);
}

std::string output() {
  std::fflush(stdout);
  return luvex_fuzz::read_file(g_paths.captured);
}

void read_as_container(std::string_view bytes) {
  luvex_fuzz::write_file(g_paths.input, bytes);
  check(luvex::read_container_source(g_paths.input) == luvex_fuzz::expected_source(bytes),
        "the container reader returns exactly the stored source");
  clear_output();
  IndexResult got{luvex::command_index(g_paths.input.c_str()), ""};
  got.printed = output();
  IndexResult want = luvex_fuzz::expected_index(bytes);
  check(got.status == want.status, "index exits as the layout says");
  check(got.printed == want.printed, "index prints exactly the index section");
}

// The same through a pipe, which is read to its end in blocks instead of by its size.
void read_through_pipe(std::string_view bytes) {
  pipe_as_stdin(bytes);
  check(luvex::read_container_source("/dev/stdin") == luvex_fuzz::expected_source(bytes),
        "the container reader returns exactly the stored source from a pipe");
  pipe_as_stdin(bytes);
  clear_output();
  IndexResult got{luvex::command_index("/dev/stdin"), ""};
  got.printed = output();
  check(got == luvex_fuzz::expected_index(bytes), "index of a pipe prints as the layout says");
}

void build_from_source(std::string_view bytes) {
  luvex_fuzz::write_file(g_paths.source, bytes);
  std::remove(g_paths.built.c_str());
  std::string expanded = luvex::expand_imports(bytes);
  char* argv[] = {const_cast<char*>("luvex"), const_cast<char*>("build"), g_paths.source.data(),
                  const_cast<char*>("-o"), g_paths.built.data(), nullptr};
  clear_output();
  int status = luvex::command_build(5, argv);
  std::string printed = output();
  if (luvex::static_check(expanded) == 0) {
    check(status == 1 && printed.empty(), "build of an unbalanced text fails silently");
    check(::access(g_paths.built.c_str(), F_OK) != 0, "build of an unbalanced text writes no file");
    return;
  }
  check(status == 0 && printed == g_paths.built + "\n", "build prints the container's path");
  check(luvex::read_container_source(g_paths.built) == expanded,
        "a built container holds the expanded text");
  clear_output();
  check(luvex::command_index(g_paths.built.c_str()) == 0, "index of a built container succeeds");
  check(output() == luvex::build_index_text(expanded), "index prints the built index");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string dir = luvex_fuzz::make_scratch_dir("container");
  luvex_fuzz::write_file(dir + "/libs/util/math.lx", "func square(x):\n  return x * x\n");
  luvex_fuzz::write_file(dir + "/libs/open.lx", "print (\n");
  setenv("LUVEX_LIB_PATH", (dir + "/libs").c_str(), 1);
  g_paths = {dir + "/input.lbin", dir + "/source.lx", dir + "/built.lbin", dir + "/stdout"};
  check(std::freopen(g_paths.captured.c_str(), "w+", stdout) != nullptr, "standard output is captured");
  return 0;
}

static int test_one_input(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  read_as_container(bytes);
  if (bytes.size() <= kPipeBytes) read_through_pipe(bytes);
  build_from_source(bytes);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return luvex_fuzz::capped(data, size, [&] { return test_one_input(data, size); });
}
