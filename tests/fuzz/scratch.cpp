// Scratch folders and whole-file helpers shared by the fuzz targets.
#include "tests/fuzz/scratch.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "tests/fuzz/memory_cap.h"

namespace luvex_fuzz {
namespace {

std::vector<std::string>& made_dirs() {
  static std::vector<std::string> dirs;
  return dirs;
}

void remove_made_dirs() {
  // A failed removal is reported in this variable instead of thrown, so one stubborn folder
  // neither ends the exit handler nor keeps the later folders from being tried.
  std::error_code ignored;
  for (const std::string& dir : made_dirs()) std::filesystem::remove_all(dir, ignored);
}

// A process that ended without running its exit handlers (a timeout, a crash, SIGKILL) leaves its
// folders behind; their names carry its process id, so the next start of the same target removes
// those whose process is gone.
void remove_orphans(const std::string& tmp, const std::string& prefix) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(tmp, ec)) {
    std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    char* end = nullptr;
    long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
    if (end == name.c_str() + prefix.size() || *end != '-' || pid <= 0) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

}  // namespace

std::string working_folder() {
  char here[4096];
  if (::getcwd(here, sizeof here) == nullptr) fail("the working folder cannot be known");
  return here;
}

std::string make_scratch_dir(std::string_view role) {
  const char* env = std::getenv("TMPDIR");
  std::string tmp = env != nullptr && env[0] != '\0' ? env : "/tmp";
  std::string prefix = "luvex-" + std::string(role) + "-";
  remove_orphans(tmp, prefix);
  std::string pattern = tmp + "/" + prefix + std::to_string(::getpid()) + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) fail("no scratch folder can be made");
  // The list exists before the handler is registered, so it is destroyed only after the handler ran.
  made_dirs().push_back(pattern);
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(&remove_made_dirs); });
  return pattern;
}

void write_file(const std::string& path, std::string_view bytes) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) fail("a scratch file cannot be written");
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose writes out what is still buffered, so a full disk may show only here. It stands before
  // ok so that the stream is closed even after a short write.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) fail("a scratch file cannot be written");
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void fail(const char* what) {
  // A run that the memory cap cut short may break any invariant: it is no finding.
  if (cap_reached()) throw CapReached{};
  std::fprintf(stderr, "luvex fuzz invariant broken: %s\n", what);
  std::abort();
}

}  // namespace luvex_fuzz
