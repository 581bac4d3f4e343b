// Fuzz target: the input as everything typed into the REPL. The loop reads it through the line
// reader from a memory stream and writes to a capture; what it writes must be the banner, then
// for each piece of input a prompt and what that piece prints when run on its own as a program,
// until a piece beginning with ":q" or the end of the input (which gets a last prompt). A piece
// is what one plain read takes: up to and including a newline, at most 4,095 bytes, and only the
// bytes before a NUL count. Built-ins that reach the outside world are inert.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/commands.h"
#include "interp/runtime.h"
#include "tests/fuzz/harness.h"
#include "tests/fuzz/memory_cap.h"
#include "tests/fuzz/scratch.h"

namespace {

using luvex_fuzz::Capture;
using luvex_fuzz::check;

constexpr std::string_view kBanner = "Luvex 10 Wendrel Native Host REPL\n";
constexpr std::size_t kPieceBytes = 4095;
// Each line runs twice (in the loop and on its own), and what the loop adds lies in reading and
// splitting lines, not in long loops: those stop after 100 runs here.
constexpr long kLoopRuns = 100;

void prepare(luvex::Runtime& rt) {
  luvex_fuzz::lower_limits(rt);
  rt.max_loop_runs = kLoopRuns;
}

// What one plain read of at most 4,095 bytes takes from the front of input.
std::string_view next_piece(std::string_view input) {
  std::size_t end = input.substr(0, kPieceBytes).find('\n');
  return input.substr(0, end == std::string_view::npos ? kPieceBytes : end + 1);
}

// The REPL's output, told from the input by running each piece in a runtime of its own.
// Nothing when some piece printed more than the capture keeps.
std::optional<std::string> expected_output(std::string_view input, Capture& capture) {
  std::string want(kBanner);
  while (true) {
    want += "> ";
    if (input.empty()) return want;
    std::string_view piece = next_piece(input);
    input.remove_prefix(piece.size());
    std::string text(piece.substr(0, piece.find('\0')));
    if (text.starts_with(":q")) return want;
    auto rt = std::make_unique<luvex::Runtime>();
    prepare(*rt);
    rt->out = capture.stream();
    capture.clear();
    luvex::runtime_run(*rt, text);
    luvex::runtime_free(*rt);
    if (capture.overflowed()) return std::nullopt;
    want += capture.text();
  }
}

}  // namespace

static int test_one_input(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  static Capture repl_output;
  static Capture reference_output;
  std::FILE* typed = size > 0 ? fmemopen(input.data(), input.size(), "r") : std::fopen("/dev/null", "r");
  check(typed != nullptr, "the typed input opens");
  luvex_fuzz::OnExit close_typed([&] { std::fclose(typed); });

  int status = -1;
  bool failed = false;
  std::optional<std::string> want;
  luvex_fuzz::on_large_stack([&] {
    // The REPL reads standard input and writes standard output, one runtime for all its lines.
    std::FILE* saved_in = stdin;
    std::FILE* saved_out = stdout;
    luvex_fuzz::OnExit put_back([&] {
      stdin = saved_in;
      stdout = saved_out;
    });
    stdin = typed;
    stdout = repl_output.stream();
    repl_output.clear();
    auto rt = std::make_unique<luvex::Runtime>();
    prepare(*rt);
    rt->out = stdout;
    status = luvex::command_repl(*rt);
    failed = std::ferror(stdout) != 0;
    stdin = saved_in;
    stdout = saved_out;
    want = expected_output(input, reference_output);
  });
  check(status == 0 && !failed, "the REPL ends with status 0 and its output written");
  if (!want || repl_output.overflowed()) return 0;
  check(repl_output.text() == *want,
        "the REPL prints the banner, and a prompt and each piece's own output per piece");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return luvex_fuzz::capped(data, size, [&] { return test_one_input(data, size); });
}
