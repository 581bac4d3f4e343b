// The luvex-fmt command: formats Luvex scripts, checks that they are formatted, or shows the
// changes; a script whose formatted text would read otherwise is left as it is.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/memory.h"
#include "fmt/format.h"
#include "prep/imports.h"
#include "prep/source_files.h"

namespace {

constexpr char kUsage[] =
    "usage: luvex-fmt [--check | --diff | -i] [--indent N] [--lines FIRST:LAST] [FILE...]\n"
    "\n"
    "Formats Luvex scripts: one indentation step per block level, one blank around each\n"
    "operator and after each comma, one blank after a statement keyword; comments and texts stay\n"
    "as they are, and no line is added or removed. Each formatted script is read again as `luvex\n"
    "run` reads it (imports expanded from LUVEX_LIB_PATH, else luvex/libs): a script that would\n"
    "read otherwise in any way is left as it is, with a note. Without FILE, or with -, it reads\n"
    "standard input and writes the result to standard output.\n"
    "\n"
    "  --check         change nothing; name each file that is not formatted (status 1)\n"
    "  --diff          change nothing; show the changes as a unified diff\n"
    "  -i, --in-place  write each formatted file back (only those that change)\n"
    "  --indent N      blanks per block level, 1 to 8 (2)\n"
    "  --lines A:B     format only lines A to B (1-based)\n"
    "  -h, --help      show this help\n"
    "\n"
    "Exit status: 0 when done; 1 when --check found a file to format, or a file was left as it is\n"
    "because its formatted text would read otherwise; 2 for a usage error or a file that cannot\n"
    "be read or written.\n"
    "\n"
    "Example: luvex-fmt --diff song.lx; luvex-fmt -i *.lx\n";

enum class Mode { Print, Check, Diff, InPlace };

// Bad arguments end the run through here: the message and the whole usage text go to stderr, so
// stdout stays free for formatted text. The return value 2 is meant to be returned from main as it
// is.
int usage_error(const std::string& what) {
  std::fprintf(stderr, "luvex-fmt: %s\n%s", what.c_str(), kUsage);
  return 2;
}

// A text with n newlines gives n + 1 pieces, the last one empty when the text ends in a newline:
// "a\nb\n" gives "a", "b" and "", and an empty text gives one empty piece. Index k is therefore
// the same line in both texts as long as their newlines match.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (true) {
    std::size_t end = text.find('\n', pos);
    lines.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return lines;
}

// The formatter changes lines in place and never adds or removes one, so each changed line is a
// hunk of its own.
void print_diff(const std::string& name, const std::string& before, const std::string& after) {
  std::vector<std::string> a = lines_of(before), b = lines_of(after);
  std::printf("--- %s\n+++ %s\n", name.c_str(), name.c_str());
  // Lines are compared by position, with no search for moved ones. k counts from 0 and the hunk
  // header from 1, so a difference at k = 4 prints "@@ -5 +5 @@".
  for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) {
    if (a[k] == b[k]) continue;
    std::printf("@@ -%zu +%zu @@\n-%s\n+%s\n", k + 1, k + 1, a[k].c_str(), b[k].c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  luvex::install_out_of_memory_handler();
  // Each mode option overwrites this, so the last one given wins: "--check --diff" shows a diff.
  Mode mode = Mode::Print;
  luvex::fmt::Options options;
  std::vector<std::string> files;
  for (int k = 1; k < argc; ++k) {
    std::string arg = argv[k];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--check") {
      mode = Mode::Check;
    } else if (arg == "--diff") {
      mode = Mode::Diff;
    } else if (arg == "-i" || arg == "--in-place") {
      mode = Mode::InPlace;
    } else if (arg == "--indent" || arg == "--lines") {
      if (k + 1 >= argc) return usage_error(arg + " needs a value");
      // Stepping k here consumes the value, so the loop does not take it for a file or an option
      // of its own. The bound has to be tested first, since argv[argc] is a null pointer.
      std::string value = argv[++k];
      char* end = nullptr;
      if (arg == "--indent") {
        long n = std::strtol(value.c_str(), &end, 10);
        // The whole value has to be a number: "4x" leaves end at "x" and is refused. An empty
        // value passes the first test but reads as 0, which the range test refuses.
        if (*end != '\0' || n < 1 || n > 8) return usage_error("--indent takes 1 to 8");
        options.indent = static_cast<int>(n);
      } else {
        unsigned long a = std::strtoul(value.c_str(), &end, 10);
        // The second number is read only after a colon; without one b is 0, so "5" fails the b < a
        // test, as does "5:".
        unsigned long b = *end == ':' ? std::strtoul(end + 1, &end, 10) : 0;
        if (*end != '\0' || a < 1 || b < a) return usage_error("--lines takes FIRST:LAST, 1-based");
        // From 1-based to the 0-based, inclusive bounds of Options: "3:7" becomes 2 and 6.
        options.first_line = a - 1;
        options.last_line = b - 1;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" has size 1 and so passes on to the file list, where it stands for standard
      // input.
      return usage_error("unknown option '" + arg + "'");
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) files.push_back("-");
  if (mode == Mode::Print && files.size() > 1) {
    // Print mode writes bare text with no file names, so the output of several files would run
    // together.
    return usage_error("several files need --check, --diff or -i");
  }
  // With this set, format() also compares the two programs with their imports expanded, not just
  // the text of the file alone.
  options.expand = [](std::string_view text) { return luvex::expand_imports(text); };
  int status = 0;
  for (const std::string& file : files) {
    std::string text;
    if (file == "-") {
      // Stream buffer iterators skip no white space, so indentation and newlines arrive as typed.
      text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else if (std::optional<std::string> read = luvex::read_all(file)) {
      text = std::move(*read);
    } else {
      std::fprintf(stderr, "luvex-fmt: cannot read %s: %s\n", file.c_str(), std::strerror(errno));
      // 2 is the highest status and is set unconditionally; the places that set 1 do so only while
      // status is still 0. One unreadable file followed by one unformatted file thus ends in 2,
      // and the remaining files are still handled.
      status = 2;
      continue;
    }
    std::string name = file == "-" ? "<stdin>" : file;
    luvex::fmt::Result r = luvex::fmt::format(text, options);
    // A refusal does not skip the switch below: in Print mode r.text, then the original text,
    // still goes to stdout, so a pipe gets its program back.
    if (!r.refused.empty()) {
      std::fprintf(stderr, "luvex-fmt: %s: left as it is: %s\n", name.c_str(), r.refused.c_str());
      if (status == 0) status = 1;
    }
    switch (mode) {
      case Mode::Print:
        std::fwrite(r.text.data(), 1, r.text.size(), stdout);
        break;
      case Mode::Check:
        if (r.changed) {
          std::printf("%s: not formatted\n", name.c_str());
          if (status == 0) status = 1;
        }
        break;
      case Mode::Diff:
        if (r.changed) print_diff(name, text, r.text);
        break;
      case Mode::InPlace:
        // An unchanged file is not opened for writing, so its modification time stays.
        if (!r.changed) break;
        if (file == "-") {
          std::fwrite(r.text.data(), 1, r.text.size(), stdout);
          break;
        }
        // Opening truncates the file at once; the text was read completely before this, so nothing
        // is still needed from it.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(r.text.data(), static_cast<std::streamsize>(r.text.size()));
        // Closing flushes the buffer, so a full disk may show only here; testing the stream
        // earlier could miss it.
        out.close();
        if (!out) {
          std::fprintf(stderr, "luvex-fmt: cannot write %s\n", file.c_str());
          status = 2;
        }
        break;
    }
  }
  return status;
}
