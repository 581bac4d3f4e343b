// Fuzz target: the built-ins that reach files, standard input and the environment, with the real
// built-ins, inside a scratch folder that is the working folder during the run. The input sets
// up files (with any bytes), what standard input holds and two environment variables, then
// chooses a sequence of calls of fs.write_text, fs.read_text, fs.exists, input and env.get. The
// target writes the program itself, with names from a fixed list of places in the scratch folder
// and fuzzed texts as literals, so no path the program uses can lead outside. What the program
// prints, and the files it leaves, must be what a model of the folder, the input and the
// environment says.
#include <fuzzer/FuzzedDataProvider.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "interp/runtime.h"
#include "tests/fuzz/harness.h"
#include "tests/fuzz/memory_cap.h"
#include "tests/fuzz/scratch.h"

namespace {

using luvex_fuzz::check;
using luvex_fuzz::literal;
using luvex_fuzz::text_from;

// Places the program may name: files that may or may not exist, the folder "dir" (always there),
// a name with a trailing "/", one below a missing folder, the empty name and the folder itself.
constexpr const char* kNames[] = {"a.txt", "b", "c.lx", "dir/x", "dir", "dir/", "missing/y", "", "."};
constexpr std::size_t kFileNames = 4;  // the first four can hold files
constexpr const char* kEnvNames[] = {"LUVEX_FZ_A", "LUVEX_FZ_C", "LUVEX_FZ_C=x", "LUVEX_FZ_UNSET", "", "="};
constexpr std::size_t kMaxCalls = 16;
constexpr std::size_t kMaxText = 300;

std::string g_dir;
std::string g_home;

struct Model {
  std::map<std::string, std::string> files;  // what each of the first four names holds
  std::string input;                          // what standard input still holds
  std::map<std::string, std::string> env;

  bool is_folder(const std::string& name) const { return name == "dir" || name == "dir/" || name == "."; }

  std::string write(const std::string& name, const std::string& text) {
    bool can = false;
    for (std::size_t k = 0; k < kFileNames; ++k) can = can || name == kNames[k];
    if (!can) return "false";
    files[name] = text;
    return "true";
  }

  std::string read(const std::string& name) const {
    auto it = files.find(name);
    if (it == files.end()) return "";
    return it->second.substr(0, it->second.find('\0'));
  }

  std::string exists(const std::string& name) const {
    return is_folder(name) || files.contains(name) ? "true" : "false";
  }

  // One read of at most 4,095 bytes through a newline, up to a NUL, cut at CR or LF.
  std::string line() {
    std::size_t end = input.substr(0, 4095).find('\n');
    std::size_t taken = end == std::string::npos ? std::min<std::size_t>(input.size(), 4095) : end + 1;
    std::string piece = input.substr(0, taken);
    input.erase(0, taken);
    piece = piece.substr(0, piece.find('\0'));
    return piece.substr(0, piece.find_first_of("\r\n"));
  }

  std::string getenv(const std::string& name) const {
    auto it = env.find(name);
    return it == env.end() ? "" : it->second;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = luvex_fuzz::make_scratch_dir("files");
  g_home = luvex_fuzz::working_folder();
  return 0;
}

static int test_one_input(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Model model;
  std::error_code ignored;
  std::string work = g_dir + "/work";
  std::filesystem::remove_all(work, ignored);
  std::filesystem::create_directories(work + "/dir");
  check(::chdir(work.c_str()) == 0, "the scratch folder can be entered");

  // Files made beforehand may hold any bytes, NUL and carriage returns included.
  for (std::size_t k = 0; k < kFileNames; ++k) {
    if (!in.ConsumeBool()) continue;
    std::string bytes = in.ConsumeRandomLengthString(kMaxText);
    luvex_fuzz::write_file(kNames[k], bytes);
    model.files[kNames[k]] = bytes;
  }
  model.input = in.ConsumeRandomLengthString(5000);
  std::string typed = model.input;
  model.env["LUVEX_FZ_A"] = text_from(in, 60);
  model.env["LUVEX_FZ_C"] = "x=" + text_from(in, 20);
  setenv("LUVEX_FZ_A", model.env["LUVEX_FZ_A"].c_str(), 1);
  setenv("LUVEX_FZ_C", model.env["LUVEX_FZ_C"].c_str(), 1);
  unsetenv("LUVEX_FZ_UNSET");

  std::string program;
  std::string want;
  std::size_t calls = in.ConsumeIntegralInRange<std::size_t>(1, kMaxCalls);
  for (std::size_t k = 0; k < calls && in.remaining_bytes() > 0; ++k) {
    std::string name = kNames[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)];
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
      case 0: {
        std::string text = text_from(in, kMaxText);
        program += "print fs.write_text(" + literal(name) + ", " + literal(text) + ")\n";
        want += model.write(name, text) + "\n";
        break;
      }
      case 1:
        program += "print fs.read_text(" + literal(name) + ")\n";
        want += model.read(name) + "\n";
        break;
      case 2:
        program += "print fs.exists(" + literal(name) + ")\n";
        want += model.exists(name) + "\n";
        break;
      case 3: {
        std::string prompt = text_from(in, 20);
        program += "print input(" + literal(prompt) + ")\n";
        want += prompt + model.line() + "\n";
        break;
      }
      case 4:
        program += "print input(5)\n";
        want += model.line() + "\n";
        break;
      default: {
        std::string env = kEnvNames[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kEnvNames) - 1)];
        program += "print env.get(" + literal(env) + ")\n";
        want += model.getenv(env) + "\n";
      }
    }
  }

  static luvex_fuzz::Capture printed;
  std::FILE* typed_in = typed.empty() ? std::fopen("/dev/null", "r")
                                      : fmemopen(typed.data(), typed.size(), "r");
  check(typed_in != nullptr, "the typed input opens");
  {
    luvex_fuzz::OnExit close_typed([&] { std::fclose(typed_in); });
    luvex_fuzz::on_large_stack([&] {
      // input reads standard input and writes its prompt to standard output.
      std::FILE* saved_in = stdin;
      std::FILE* saved_out = stdout;
      luvex_fuzz::OnExit put_back([&] {
        stdin = saved_in;
        stdout = saved_out;
      });
      stdin = typed_in;
      stdout = printed.stream();
      printed.clear();
      auto rt = std::make_unique<luvex::Runtime>();
      luvex_fuzz::lower_limits(*rt);
      rt->out = stdout;
      luvex::runtime_run(*rt, program);
      luvex::runtime_free(*rt);
    });
  }
  if (!printed.overflowed()) {
    check(printed.text() == want, "the calls print what the model of folder, input and environment says");
  }
  for (std::size_t k = 0; k < kFileNames; ++k) {
    auto it = model.files.find(kNames[k]);
    struct stat st;
    bool there = ::stat(kNames[k], &st) == 0;
    check(there == (it != model.files.end()), "a file exists where the model has one");
    if (there) check(luvex_fuzz::read_file(kNames[k]) == it->second, "each file holds what was written last");
  }
  check(::chdir(g_home.c_str()) == 0, "the working folder can be entered again");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return luvex_fuzz::capped(data, size, [&] { return test_one_input(data, size); });
}
