// Fuzz target: luvex-lint over any program text. The reading and the checks must not crash, hang
// or recurse, every report must stand on a line of the program and give valid JSON in
// well-formed UTF-8, and a run under the tracer must print the same bytes and leave the same
// files as a run without it. The run uses the interpreter with the built-ins that reach the
// console, the clock and the environment inert; the media writers write below a scratch folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "interp/runtime.h"
#include "lint/checks.h"
#include "lint/program.h"
#include "lint/report.h"
#include "lint/tracer.h"
#include "tests/fuzz/harness.h"
#include "tests/fuzz/memory_cap.h"
#include "tests/fuzz/scratch.h"
#include "tests/fuzz/strict_json.h"

namespace {

namespace fs = std::filesystem;
using luvex_fuzz::check;

std::string g_dir;
std::string g_home;  // the working folder the fuzzer started in, and is given back after each run

// Every file below a folder with its bytes.
std::map<std::string, std::string> files_below(const std::string& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) {
      out[fs::relative(it->path(), dir).string()] = luvex_fuzz::read_file(it->path().string());
    }
  }
  return out;
}

// Runs the text in a fresh folder, with or without the tracer, and returns what it printed.
std::string run_in(const std::string& dir, const luvex::lint::Program& program, bool traced,
                   std::FILE* reports) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  check(chdir(dir.c_str()) == 0, "the run folder is entered");
  luvex_fuzz::OnExit leave([] { (void)chdir(g_home.c_str()); });
  luvex_fuzz::Capture printed;
  auto rt = std::make_unique<luvex::Runtime>();
  luvex_fuzz::lower_limits(*rt);
  rt->out = printed.stream();
  luvex::lint::Reporter reporter(reports, luvex::lint::Format::Json);
  luvex::lint::Tracer tracer(program, reporter);
  if (traced) rt->trace = &tracer;
  luvex_fuzz::on_large_stack([&] { luvex::runtime_run(*rt, program.expanded); });
  luvex::runtime_free(*rt);
  reporter.finish();
  check(chdir(g_home.c_str()) == 0, "the working folder is entered again");
  return printed.text();
}

void check_reports(const luvex::lint::Program& program) {
  std::vector<luvex::lint::Diagnostic> found = luvex::lint::lint_program(program);
  std::string doc = "[";
  for (const luvex::lint::Diagnostic& d : found) {
    check(d.line >= 1 && d.column >= 1, "a report names a line and a column");
    check(!d.check.empty() && !d.message.empty(), "a report names its check and says something");
    if (doc.size() > 1) doc += ",";
    doc += luvex::lint::json_object(d);
  }
  doc += "]";
  check(luvex_fuzz::json::is_utf8(doc), "the JSON form is well-formed UTF-8");
  std::optional<luvex_fuzz::json::Value> parsed = luvex_fuzz::json::parse_strict(doc);
  check(parsed.has_value(), "the JSON form parses");
  check(parsed->items.size() == found.size(), "the JSON form holds every report");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = luvex_fuzz::make_scratch_dir("lint");
  setenv("LUVEX_LIB_PATH", (g_dir + "/libs").c_str(), 1);
  luvex_fuzz::write_file(g_dir + "/libs/util/math.lx", "func square(x):\n  return x * x\n");
  luvex_fuzz::write_file(g_dir + "/libs/chain.lx", "import util.math\nchained = 1\n");
  g_home = fs::current_path().string();
  return 0;
}

static int test_one_input(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  luvex::lint::Program program = luvex::lint::expand_tracked("fuzz.lx", text);
  check_reports(program);
  // Paths that leave the run folder are not run: the writers would write there.
  if (text.find('/') != std::string::npos) return 0;
  std::FILE* sink = std::fopen("/dev/null", "w");
  check(sink != nullptr, "the report sink opens");
  luvex_fuzz::OnExit close_sink([&] { std::fclose(sink); });
  std::string plain = run_in(g_dir + "/plain", program, false, sink);
  std::map<std::string, std::string> plain_files = files_below(g_dir + "/plain");
  std::string traced = run_in(g_dir + "/traced", program, true, sink);
  check(traced == plain, "a traced run prints what a plain run prints");
  check(files_below(g_dir + "/traced") == plain_files,
        "a traced run leaves the files a plain run does");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return luvex_fuzz::capped(data, size, [&] { return test_one_input(data, size); });
}
