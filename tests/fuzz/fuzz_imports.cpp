// Fuzz target: import expansion with fuzzed library files and library folder. The input, split
// at the byte 0x01, is the program text, the value of LUVEX_LIB_PATH, and then pairs of a module
// name and its library text (the text "<folder>" makes a folder of that name instead). The
// library files are written below a scratch folder, which is the working folder during the
// expansion; a folder value or a module name that could lead outside it is replaced. The expanded
// text must be what a second, plain reading of the rules gives, and the bracket check must agree
// with a plain count.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "prep/bracket_check.h"
#include "prep/imports.h"
#include "tests/fuzz/memory_cap.h"
#include "tests/fuzz/scratch.h"

namespace {

using luvex_fuzz::check;

constexpr char kSeparator = '\x01';
constexpr std::size_t kMaxLibraries = 8;

std::string g_dir;   // the scratch folder
std::string g_home;  // the working folder of the fuzzer

bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string trimmed(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && is_c_space(s[b])) ++b;
  while (e > b && is_c_space(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// The text of a regular file up to its first NUL, or nothing.
std::optional<std::string> library_text(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string text = luvex_fuzz::read_file(path);
  return text.substr(0, text.find('\0'));
}

void expand_one(std::string& out, const std::string& line, const std::string& dir) {
  std::string s = trimmed(line);
  if (s.rfind("import ", 0) == 0) {
    std::string name = trimmed(std::string_view(s).substr(7)).substr(0, 511);
    std::string module;
    for (char c : name) module += c == '.' ? '/' : c;
    std::string path = (dir + "/" + module + ".lx").substr(0, 2047);
    if (std::optional<std::string> text = library_text(path)) {
      out += "# imported " + module + "\n" + *text + "\n";
      return;
    }
  }
  out += line + "\n";
}

// The rules read plainly: the text ends at its first NUL; lines are the runs between newlines
// that hold at least one byte; each import line whose library file is a regular file becomes the
// marker and the library text, every other line stays as it stood; a text with no line at all
// comes back unchanged.
std::string reference_expansion(std::string_view text, const std::string& dir) {
  text = text.substr(0, text.find('\0'));
  std::string out;
  std::string line;
  bool any = false;
  for (std::size_t k = 0; k <= text.size(); ++k) {
    if (k < text.size() && text[k] != '\n') {
      line += text[k];
      continue;
    }
    if (line.empty()) continue;
    any = true;
    expand_one(out, line, dir);
    line.clear();
  }
  return any ? out : std::string(text);
}

int reference_balance(std::string_view text) {
  long open[3] = {0, 0, 0};
  for (char c : text.substr(0, text.find('\0'))) {
    std::size_t kind = std::string_view("([{").find(c);
    if (kind != std::string_view::npos) {
      ++open[kind];
      continue;
    }
    kind = std::string_view(")]}").find(c);
    if (kind == std::string_view::npos) continue;
    if (open[kind] == 0) return 0;
    --open[kind];
  }
  return open[0] == 0 && open[1] == 0 && open[2] == 0 ? 1 : 0;
}

// A relative name of plain characters with no ".." step; anything else becomes "lib".
std::string safe_folder(const std::string& value) {
  if (value.empty() || value[0] == '/' || value.size() > 200) return "lib";
  for (char c : value) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '_' || c == '-' || c == '.' || c == '/' || c == ' ';
    if (!plain) return "lib";
  }
  if (("/" + value + "/").find("/../") != std::string::npos) return "lib";
  return value;
}

// A module name whose file lies below the library folder: parts of [a-z0-9_], joined by dots.
bool safe_module(const std::string& name) {
  if (name.empty() || name.size() > 60 || name.front() == '.' || name.back() == '.') return false;
  for (std::size_t k = 0; k < name.size(); ++k) {
    char c = name[k];
    bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (c == '.' && name[k - 1] == '.') return false;
    if (!plain && c != '.') return false;
  }
  return true;
}

std::vector<std::string> split(std::string_view input) {
  std::vector<std::string> fields;
  for (std::size_t at = 0;;) {
    std::size_t end = input.find(kSeparator, at);
    fields.emplace_back(input.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos) return fields;
    at = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = luvex_fuzz::make_scratch_dir("imports");
  g_home = luvex_fuzz::working_folder();
  return 0;
}

static int test_one_input(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> fields = split(std::string_view(reinterpret_cast<const char*>(data), size));
  if (fields.size() > 2 + 2 * kMaxLibraries) return 0;
  std::string program = fields[0];
  std::string value = fields.size() > 1 ? fields[1] : "";

  std::error_code ignored;
  std::filesystem::remove_all(g_dir + "/work", ignored);
  std::filesystem::create_directories(g_dir + "/work");
  check(::chdir((g_dir + "/work").c_str()) == 0, "the scratch folder can be entered");

  // An empty value leaves the variable unset; "=" sets it to the empty text. Either way the
  // libraries come from "luvex/libs".
  std::string dir = "luvex/libs";
  if (value.empty()) {
    unsetenv("LUVEX_LIB_PATH");
  } else if (value == "=") {
    setenv("LUVEX_LIB_PATH", "", 1);
  } else {
    dir = safe_folder(value);
    setenv("LUVEX_LIB_PATH", dir.c_str(), 1);
  }
  for (std::size_t k = 2; k + 1 < fields.size(); k += 2) {
    if (!safe_module(fields[k])) continue;
    std::string module;
    for (char c : fields[k]) module += c == '.' ? '/' : c;
    std::string path = dir + "/" + module + ".lx";
    if (fields[k + 1] == "<folder>") {
      std::filesystem::create_directories(path, ignored);
    } else if (!std::filesystem::is_directory(path, ignored)) {
      std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
      if (!ignored) luvex_fuzz::write_file(path, fields[k + 1]);
    }
  }

  std::string expanded = luvex::expand_imports(program);
  check(expanded == reference_expansion(program, dir), "expansion follows the rules");
  check(luvex::static_check(expanded) == reference_balance(expanded), "the bracket check counts");
  check(::chdir(g_home.c_str()) == 0, "the working folder can be entered again");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return luvex_fuzz::capped(data, size, [&] { return test_one_input(data, size); });
}
