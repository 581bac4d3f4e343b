// Fuzz target: arbitrary bytes as a container file (the source reader and the index command) and
// as a source file built into a container, which must read back as its expanded text and index.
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
#include "tests/fuzz/scratch.h"

namespace {

using luvex_fuzz::check;

constexpr std::string_view kLegacyMessage = "legacy Luvex binary: no embedded finite-grep index\n";

struct Paths {
  std::string input;      // the fuzz input as a container
  std::string source;     // the fuzz input as a source file for build
  std::string built;      // what build writes
  std::string captured;   // standard output
};

Paths g_paths;

std::uint64_t u64_at(std::string_view bytes, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

bool marker_is(std::string_view bytes, std::string_view kind) {
  return bytes.size() >= 8 && bytes.substr(0, 7) == kind;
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

// What reading a container's source must give, taken straight from the layout.
std::optional<std::string> expected_source(std::string_view bytes) {
  bool known = marker_is(bytes, "LUVEX10") || marker_is(bytes, "LUVEX8N") || marker_is(bytes, "LUVEX7N");
  if (!known || bytes.size() < 16) return std::nullopt;
  std::uint64_t s = u64_at(bytes, 8);
  if (s > bytes.size() - 16) return std::nullopt;
  return std::string(bytes.substr(16, static_cast<std::size_t>(s)));
}

struct IndexResult {
  int status = 0;
  std::string printed;
};

// What the index command must print: the index section, the legacy message for anything without
// one, or nothing with status 1 when the file ends inside the header or the lengths promise more
// than the file holds.
IndexResult expected_index(std::string_view bytes) {
  bool indexed = marker_is(bytes, "LUVEX10") || marker_is(bytes, "LUVEX8N");
  if (!indexed) return {0, std::string(kLegacyMessage)};
  if (bytes.size() < 16) return {1, ""};
  std::uint64_t s = u64_at(bytes, 8);
  if (s > bytes.size() - 16 || bytes.size() - 16 - s < 8) return {1, ""};
  std::size_t at = 16 + static_cast<std::size_t>(s);
  std::uint64_t n = u64_at(bytes, at);
  if (n > bytes.size() - at - 8) return {1, ""};
  return {0, std::string(bytes.substr(at + 8, static_cast<std::size_t>(n)))};
}

void read_as_container(std::string_view bytes) {
  luvex_fuzz::write_file(g_paths.input, bytes);
  check(luvex::read_container_source(g_paths.input) == expected_source(bytes),
        "the container reader returns exactly the stored source");
  clear_output();
  IndexResult got{luvex::command_index(g_paths.input.c_str()), ""};
  got.printed = output();
  IndexResult want = expected_index(bytes);
  check(got.status == want.status, "index exits as the layout says");
  check(got.printed == want.printed, "index prints exactly the index section");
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  read_as_container(bytes);
  build_from_source(bytes);
  return 0;
}
