// Fuzz target: the command line. The input, split at NUL bytes, is the content of the source file
// "f.lx" followed by the arguments after the program's name; the command runs inside a scratch
// folder that also holds a fixed program, a container built from it and a library folder. An
// argument holding "/" could name a place outside the folder, so such inputs are skipped. Every
// command must end as its table says: the status, what it prints on standard output and standard
// error, and for build the container written (or no file, and the source always intact).
// Built-ins that reach the outside world are inert; loops and calls stop early.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/commands.h"
#include "host/container.h"
#include "interp/runtime.h"
#include "mathbridge/qor_mathbridge.h"
#include "prep/bracket_check.h"
#include "prep/imports.h"
#include "tests/fuzz/container_model.h"
#include "tests/fuzz/harness.h"
#include "tests/fuzz/memory_cap.h"
#include "tests/fuzz/scratch.h"

namespace {

using luvex_fuzz::Capture;
using luvex_fuzz::check;
using luvex_fuzz::err_capture;
using luvex_fuzz::out_capture;

constexpr std::size_t kMaxArgs = 6;
constexpr std::string_view kFixedSource = "import util\nprint 'fixed'\nprint double(21)\n";
constexpr std::string_view kLibrary = "func double(x):\n  return x * 2\n";

struct Fixed {
  std::string name;
  std::string bytes;
};

std::string g_dir;
std::string g_home;
std::vector<Fixed> g_fixed;

// What reading a name with the C library gives: nothing when it cannot be opened, no bytes for a
// folder (which opens but reads nothing).
std::optional<std::string> file_bytes(const std::string& name) {
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  std::fclose(f);
  struct stat st;
  if (::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::string();
  return luvex_fuzz::read_file(name);
}

bool is_file(const std::string& name) { return ::access(name.c_str(), F_OK) == 0; }

// The bytes read_all gives for a name: nothing for a folder or a file that cannot be opened.
std::optional<std::string> source_text(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  return file_bytes(name);
}

// Whether two names reach the same file.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa;
  struct stat sb;
  return a == b || (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
                    sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino);
}

std::string build_output(const std::vector<std::string>& args) {
  std::string path = args.size() >= 5 && args[3] == "-o" ? args[4] : args[2] + ".lbin";
  if (path.size() > 4095) path.resize(4095);
  return path;
}

// The program text run, check and build must work on, or nothing when the command must report
// the file instead.
std::optional<std::string> loaded(const std::string& file, bool as_container) {
  if (as_container) {
    std::optional<std::string> bytes = file_bytes(file);
    std::optional<std::string> source = bytes ? luvex_fuzz::expected_source(*bytes) : std::nullopt;
    if (!source) return std::nullopt;
    return luvex::expand_imports(*source);
  }
  std::optional<std::string> bytes = source_text(file);
  if (!bytes) return std::nullopt;
  return luvex::expand_imports(*bytes);
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

Capture& reference_capture() {
  static Capture c;
  return c;
}

// The command line run as the command runs it, with standard output and error captured and
// standard input empty.
std::optional<Outcome> run_command(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Outcome got;
  bool stdout_failed = true;
  luvex_fuzz::on_large_stack([&] {
    std::FILE* saved[] = {stdin, stdout, stderr};
    std::FILE* empty = std::fopen("/dev/null", "r");
    check(empty != nullptr, "the empty input opens");
    luvex_fuzz::OnExit put_back([&] {
      stdin = saved[0];
      stdout = saved[1];
      stderr = saved[2];
      std::fclose(empty);
    });
    stdin = empty;
    stdout = out_capture().stream();
    stderr = err_capture().stream();
    out_capture().clear();
    err_capture().clear();
    got.status = luvex::command_line(static_cast<int>(args.size()), argv.data(), &luvex_fuzz::lower_limits);
    stdout_failed = luvex::report_stdout_failure();
  });
  check(!stdout_failed, "the captured output never fails");
  if (out_capture().overflowed() || err_capture().overflowed()) return std::nullopt;
  got.out = out_capture().text();
  got.err = err_capture().text();
  return got;
}

// What a program prints when it runs in a runtime of its own.
std::optional<std::string> printed_by(const std::string& text) {
  std::optional<std::string> printed;
  luvex_fuzz::on_large_stack([&] {
    auto rt = std::make_unique<luvex::Runtime>();
    luvex_fuzz::lower_limits(*rt);
    rt->out = reference_capture().stream();
    reference_capture().clear();
    luvex::runtime_run(*rt, text);
    luvex::runtime_free(*rt);
    if (!reference_capture().overflowed()) printed = reference_capture().text();
  });
  return printed;
}

void expect(const Outcome& got, int status, std::string_view out, std::string_view err, const char* what) {
  check(got.status == status, what);
  check(got.out == out, what);
  check(got.err == err, what);
}

// The system error report for a file that cannot be loaded: "FILE: <reason>\n", or only the
// reason for an empty name, as perror writes it.
void expect_report(const Outcome& got, const std::string& file, const char* what) {
  check(got.status == 1 && got.out.empty(), what);
  std::string subject = file.empty() ? "" : file + ": ";
  check(got.err.starts_with(subject) && got.err.ends_with("\n"), "the report names the file");
  std::string reason = got.err.substr(subject.size(), got.err.size() - subject.size() - 1);
  check(!reason.empty() && reason.find('\n') == std::string::npos, "the report gives one reason");
}

void check_build(const std::vector<std::string>& args, const Outcome& got,
                 const std::optional<std::string>& source_before, bool out_existed, bool same) {
  const std::string& file = args[2];
  std::string path = build_output(args);
  check(source_text(file) == source_before, "build never changes its source");
  std::optional<std::string> text =
      source_before ? std::optional(luvex::expand_imports(*source_before)) : std::nullopt;
  if (!text || luvex::static_check(*text) == 0) {
    expect(got, 1, "", "", "a build that cannot start exits 1 and reports nothing");
    check(is_file(path) == out_existed, "a build that cannot start writes no file");
    return;
  }
  if (same) {
    expect(got, 1, "", path + ": output file is the source file\n", "build refuses to write over its source");
    return;
  }
  if (got.status == 0) {
    check(got.out == path + "\n" && got.err.empty(), "build prints the container's path");
    check(file_bytes(path) == luvex_fuzz::container_bytes(*text, luvex::build_index_text(*text)),
          "build writes the container of the expanded text");
    return;
  }
  // Left: the output file cannot be made (a folder, a name too long).
  expect(got, 1, "", "", "a build whose output cannot be made exits 1 and reports nothing");
}

// Puts the fixed files back and removes what a build wrote beside them.
void restore_fixed(const std::string& built = "") {
  bool fixed = built.empty() || built == "f.lx";
  for (const Fixed& f : g_fixed) {
    fixed = fixed || built == f.name;
    if (file_bytes(f.name) != f.bytes) luvex_fuzz::write_file(f.name, f.bytes);
  }
  if (!fixed) std::remove(built.c_str());
}

void check_command(std::vector<std::string>& args) {
  std::string word = args.size() >= 2 ? args[1] : "";
  bool has_file = args.size() >= 3;
  std::optional<std::string> source_before;
  bool out_existed = false;
  bool same = false;
  std::string built;
  if (word == "build" && has_file) {
    source_before = source_text(args[2]);
    built = build_output(args);
    out_existed = is_file(built);
    same = same_file(args[2], built);
  }
  std::optional<Outcome> ran = run_command(args);
  if (!ran) {
    restore_fixed(built);
    return;
  }
  const Outcome& got = *ran;
  check(got.status >= 0 && got.status <= 2, "the status is 0, 1 or 2");
  if (args.size() < 2) {
    expect(got, 2, "", "luvex: run/build/check/index/repl/version\n", "no command word: the usage");
  } else if (word == "version") {
    expect(got, 0,
           "Luvex 10 Wendrel Native Host 1.0 \u2014 Math ABI " + std::to_string(qor_math_abi_version()) +
               " \u2014 no C++/Julia/Python runtime\n",
           "", "version prints the banner");
  } else if (word == "index" && has_file) {
    std::optional<std::string> bytes = file_bytes(args[2]);
    luvex_fuzz::IndexResult want = bytes ? luvex_fuzz::expected_index(*bytes) : luvex_fuzz::IndexResult{1, ""};
    expect(got, want.status, want.printed, "", "index prints as the layout says");
  } else if ((word == "run" || word == "check") && has_file) {
    std::optional<std::string> text = loaded(args[2], args[2].ends_with(".lbin"));
    if (!text) {
      expect_report(got, args[2], "a file that cannot be loaded ends the command with status 1");
    } else if (word == "check") {
      bool balanced = luvex::static_check(*text) == 1;
      expect(got, balanced ? 0 : 1, balanced ? "OK native Luvex C bootstrap\n" : "ERROR static check\n", "",
             "check prints its verdict");
    } else {
      std::optional<std::string> printed = printed_by(*text);
      if (printed) expect(got, 0, *printed, "", "run prints what the program prints and exits 0");
    }
  } else if (word == "build" && has_file) {
    check_build(args, got, source_before, out_existed, same);
  } else if (word == "repl") {
    expect(got, 0, "Luvex 10 Wendrel Native Host REPL\n> ", "", "the REPL on empty input");
  } else {
    expect(got, 2, "", "invalid command\n", "anything else is an invalid command");
  }
  restore_fixed(built);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = luvex_fuzz::make_scratch_dir("cli");
  g_home = luvex_fuzz::working_folder();
  g_fixed = {
      {"t.lx", std::string(kFixedSource)},
      {"t.lbin", luvex_fuzz::container_bytes(kFixedSource, luvex::build_index_text(kFixedSource))},
      {"old.lbin", std::string("LUVEX7N\0\x08\0\0\0\0\0\0\0print 7\n", 24)},
      {"open.lx", "print (\n"},
      {"libs/util.lx", std::string(kLibrary)},
  };
  check(::chdir(g_dir.c_str()) == 0, "the scratch folder can be entered");
  restore_fixed();
  check(::chdir(g_home.c_str()) == 0, "the working folder can be entered again");
  setenv("LUVEX_LIB_PATH", "libs", 1);
  return 0;
}

static int test_one_input(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> fields;
  for (std::size_t at = 0;;) {
    std::size_t nul = input.find('\0', at);
    fields.emplace_back(input.substr(at, nul == std::string_view::npos ? nul : nul - at));
    if (nul == std::string_view::npos) break;
    at = nul + 1;
  }
  if (fields.size() > kMaxArgs + 1) return 0;
  std::vector<std::string> args = {"luvex"};
  for (std::size_t k = 1; k < fields.size(); ++k) {
    if (fields[k].find('/') != std::string::npos) return 0;
    args.push_back(fields[k]);
  }
  check(::chdir(g_dir.c_str()) == 0, "the scratch folder can be entered");
  luvex_fuzz::write_file("f.lx", fields[0]);
  check_command(args);
  check(::chdir(g_home.c_str()) == 0, "the working folder can be entered again");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return luvex_fuzz::capped(data, size, [&] { return test_one_input(data, size); });
}
