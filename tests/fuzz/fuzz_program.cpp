// Fuzz target: a program text goes through import expansion, the bracket check and the
// interpreter, with every built-in that would reach files, the console, the clock or the
// environment inert and print writing to a sink.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "interp/runtime.h"
#include "prep/bracket_check.h"
#include "prep/imports.h"
#include "tests/fuzz/scratch.h"

namespace {

struct Library {
  const char* module_file;  // below the library folder
  const char* text;
};

// What the inputs can import: a nested module, a library without a final newline and one that
// imports another (which expansion leaves unexpanded).
constexpr Library kLibraries[] = {
    {"util/math.lx", "func square(x):\n  return x * x\n\nfunc cube(x):\n  return x * x * x\n"},
    {"geo.lx", "func geo_name():\n  return 'geo, no final newline'"},
    {"chain.lx", "import util.math\nchain_loaded = 'chain'\nwhile chain_loaded:\n  chain_loaded = 0\n"},
};

std::FILE* g_sink = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string libs = luvex_fuzz::make_scratch_dir("program") + "/libs";
  for (const Library& lib : kLibraries) {
    luvex_fuzz::write_file(libs + "/" + lib.module_file, lib.text);
  }
  setenv("LUVEX_LIB_PATH", libs.c_str(), 1);
  g_sink = std::fopen("/dev/null", "w");
  luvex_fuzz::check(g_sink != nullptr, "the output sink opens");
  return 0;
}

// The program runs on the fuzzer's own stack, not on the luvex command's large one: deep
// recursion then ends at the interpreter's stack guard after a few thousand calls instead of at
// the depth limit of 100,000, which keeps runaway recursion cheap and exercises the guard.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string expanded = luvex::expand_imports(text);
  int balanced = luvex::static_check(expanded);
  luvex_fuzz::check(balanced == 0 || balanced == 1, "static_check answers 0 or 1");
  auto rt = std::make_unique<luvex::Runtime>();
  rt->out = g_sink;
  luvex::runtime_run(*rt, expanded);
  luvex::runtime_free(*rt);
  return 0;
}
