// Fuzz target: scripts loaded from files that are not regular files. The input's first byte picks
// run, check or build; the rest is the script. It is loaded from a regular file, through a
// symbolic link to it, from a FIFO that a thread fills in small pieces, and from standard input
// (/dev/stdin, a pipe); every way must end as the regular file does: the same status, the same
// output (the file's name aside) and, for build, the same container. A folder as the script is
// refused with the system's report. Built-ins that reach the outside world are inert; loops and
// calls stop early.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/commands.h"
#include "tests/fuzz/harness.h"
#include "tests/fuzz/memory_cap.h"
#include "tests/fuzz/scratch.h"

namespace {

using luvex_fuzz::check;
using luvex_fuzz::err_capture;
using luvex_fuzz::out_capture;

std::string g_dir;

struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
  std::string container;
};

// Feeds bytes into a descriptor in pieces of at most 7 bytes, then closes it.
void feed(int fd, std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + at, std::min<std::size_t>(7, bytes.size() - at));
    if (n <= 0) break;  // the reader has gone
    at += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

Outcome run_command(const std::string& command, const std::string& file, int input_fd) {
  std::string out_name = g_dir + "/out.lbin";
  ::unlink(out_name.c_str());
  std::vector<std::string> args = {"luvex", command, file};
  if (command == "build") {
    args.push_back("-o");
    args.push_back(out_name);
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Outcome got;
  int saved_in = ::dup(STDIN_FILENO);
  check(saved_in >= 0 && ::dup2(input_fd, STDIN_FILENO) >= 0, "standard input can be replaced");
  bool put_back = false;
  {
    luvex_fuzz::OnExit put_back_in([&] {
      put_back = ::dup2(saved_in, STDIN_FILENO) >= 0;
      ::close(saved_in);
    });
    luvex_fuzz::on_large_stack([&] {
      std::FILE* saved[] = {stdout, stderr};
      luvex_fuzz::OnExit streams_back([&] {
        stdout = saved[0];
        stderr = saved[1];
      });
      stdout = out_capture().stream();
      stderr = err_capture().stream();
      out_capture().clear();
      err_capture().clear();
      got.status = luvex::command_line(static_cast<int>(args.size()), argv.data(), &luvex_fuzz::lower_limits);
      std::fflush(stdout);
    });
  }
  check(put_back, "standard input can be put back");
  got.out = out_capture().text();
  got.err = err_capture().text();
  if (command == "build") got.container = luvex_fuzz::read_file(out_name);
  return got;
}

// The outcome with the file's name, where luvex prints it (on standard error, at the start of a
// message), replaced by "FILE". A script prints only to standard output, so what it prints keeps
// the name, as in the other runs.
Outcome named(Outcome o, const std::string& file) {
  const std::string prefix = file + ": ";
  std::string& err = o.err;
  for (std::size_t at = err.find(prefix); at != std::string::npos; at = err.find(prefix, at + 1)) {
    if (at == 0 || err[at - 1] == '\n') err.replace(at, file.size(), "FILE");
  }
  return o;
}

bool same(const Outcome& a, const Outcome& b) {
  return a.status == b.status && a.out == b.out && a.err == b.err && a.container == b.container;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = luvex_fuzz::make_scratch_dir("sources");
  std::signal(SIGPIPE, SIG_IGN);
  check(::mkfifo((g_dir + "/fifo.lx").c_str(), 0600) == 0, "the FIFO can be made");
  check(::symlink("plain.lx", (g_dir + "/link.lx").c_str()) == 0, "the link can be made");
  check(::mkdir((g_dir + "/folder.lx").c_str(), 0700) == 0, "the folder can be made");
  return 0;
}

static int test_one_input(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kCommands[] = {"run", "check", "build"};
  std::string command = kCommands[data[0] % 3];
  std::string_view script(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string plain = g_dir + "/plain.lx";
  luvex_fuzz::write_file(plain, script);
  int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  check(null_in >= 0, "/dev/null opens");
  luvex_fuzz::OnExit close_null([&] { ::close(null_in); });

  Outcome want = named(run_command(command, plain, null_in), plain);
  std::string link = g_dir + "/link.lx";
  check(same(named(run_command(command, link, null_in), link), want),
        "a script through a link ends as the file itself");

  // The FIFO: a thread opens it for writing, which waits until the command opens it to read.
  std::string fifo = g_dir + "/fifo.lx";
  // A run that the memory cap ends has read all of its script: the feeding threads end too.
  std::jthread writer([&] {
    int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) feed(fd, script);
  });
  Outcome from_fifo = named(run_command(command, fifo, null_in), fifo);
  writer.join();
  check(same(from_fifo, want), "a script from a FIFO ends as the file itself");

  int pipe_fds[2];
  check(::pipe(pipe_fds) == 0, "a pipe can be made");
  luvex_fuzz::OnExit close_pipe([&] { ::close(pipe_fds[0]); });
  std::jthread piper([&] { feed(pipe_fds[1], script); });
  Outcome from_pipe = named(run_command(command, "/dev/stdin", pipe_fds[0]), "/dev/stdin");
  piper.join();
  check(same(from_pipe, want), "a script from standard input ends as the file itself");

  std::string folder = g_dir + "/folder.lx";
  Outcome from_folder = run_command(command, folder, null_in);
  if (command == "build") {
    check(from_folder.status == 1 && from_folder.out.empty() && from_folder.err.empty() &&
              from_folder.container.empty(),
          "build of a folder fails silently and writes nothing");
  } else {
    check(from_folder.status == 1 && from_folder.out.empty() &&
              from_folder.err == folder + ": Is a directory\n",
          "a folder as the script is reported");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return luvex_fuzz::capped(data, size, [&] { return test_one_input(data, size); });
}
