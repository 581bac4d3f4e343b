// The luvex-lint command: reports the mistakes in Luvex programs that `luvex run` executes
// silently, from the program text (the default) or while running it (--trace).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/memory.h"
#include "lint/checks.h"
#include "lint/program.h"
#include "lint/report.h"
#include "lint/rules/rule.h"
#include "lint/tracer.h"

namespace {

using luvex::lint::Format;

// Goes to standard error after a usage error and to standard output for --help, where kHelp
// follows it.
constexpr char kUsage[] =
    "usage: luvex-lint [--trace] [--format=text|json] FILE...\n"
    "       luvex-lint --explain CHECK\n";

// What --help prints after the usage line.
constexpr char kHelp[] =
    "Reports the mistakes in Luvex scripts (.lx) and containers (.lbin) that\n"
    "`luvex run` passes over silently, at the file and line where each stands.\n"
    "\n"
    "  --format=text  one report a line (the default):\n"
    "                 FILE:LINE:COLUMN: warning: MESSAGE [CHECK]\n"
    "  --format=json  the reports as one JSON array\n"
    "  --trace        run each FILE as `luvex run` does, and report each silent\n"
    "                 failure on standard error as it happens\n"
    "  --explain CHECK  print what the check finds, why it matters, and a wrong\n"
    "                 and a right example\n"
    "  -h, --help     print this help\n"
    "\n"
    "Exit status: 0 nothing reported, 1 something reported, 2 a usage error or a\n"
    "FILE that cannot be read; with --trace, that of `luvex run`.\n"
    "\n"
    "Example:\n"
    "  luvex-lint song.lx\n"
    "\n"
    "Imports are read from LUVEX_LIB_PATH, or else luvex/libs below the working\n"
    "folder. Every check is described in `man luvex-lint`.\n";

// Filled by parse. 'explain' is optional so that "not asked for" differs from an id that is empty,
// as "--explain=" gives.
struct Options {
  bool trace = false;
  std::optional<std::string> explain;
  Format format = Format::Text;
  std::vector<std::string> files;
};

// Bundles the arguments of main, since dispatch takes a single untyped pointer.
struct Invocation {
  int argc;
  char** argv;
};

// Reads the options; false after a usage error has been reported.
bool parse(int argc, char** argv, Options& opt, bool& help) {
  // Once "--" has been seen, whatever follows is a file name, even if it starts with '-'.
  bool options_end = false;
  for (int k = 1; k < argc; ++k) {
    std::string arg = argv[k];
    if (!options_end && arg == "--") {
      options_end = true;
    } else if (!options_end && (arg == "--help" || arg == "-h")) {
      // Parsing goes on after --help, so an unknown option later on the line is still a usage
      // error.
      help = true;
    } else if (!options_end && arg == "--trace") {
      opt.trace = true;
    } else if (!options_end && (arg == "--explain" || arg.starts_with("--explain="))) {
      if (arg == "--explain" && k + 1 >= argc) {
        std::fprintf(stderr, "luvex-lint: '--explain' needs a check\n%s", kUsage);
        return false;
      }
      // The first form takes the next argument and moves k past it, so the id is not also read as
      // a file. In the second, 10 is the length of "--explain=". If the option is repeated, the
      // last id holds.
      opt.explain = arg == "--explain" ? std::string(argv[++k]) : arg.substr(10);
    } else if (!options_end && arg == "--format=text") {
      opt.format = Format::Text;
    } else if (!options_end && arg == "--format=json") {
      // A lone "-" does not match the branch below, which asks for more than one character, and so
      // counts as a file name.
      opt.format = Format::Json;
    } else if (!options_end && arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "luvex-lint: unknown option '%s'\n%s", arg.c_str(), kUsage);
      return false;
    } else {
      opt.files.push_back(arg);
    }
  }
  if (opt.files.empty() && !help && !opt.explain) {
    std::fputs(kUsage, stderr);
    return false;
  }
  return true;
}

// A file that cannot be read does not stop the others: their reports still come out, and the
// status is then 2 whether or not anything was reported.
int lint_files(const Options& opt) {
  luvex::lint::Reporter reporter(stdout, opt.format);
  bool unreadable = false;
  for (const std::string& file : opt.files) {
    std::optional<luvex::lint::Program> program = luvex::lint::load_program(file);
    if (!program) {
      // errno has to be read here, before another call can overwrite it.
      std::fprintf(stderr, "luvex-lint: %s: %s\n", file.c_str(), std::strerror(errno));
      unreadable = true;
      continue;
    }
    for (const luvex::lint::Diagnostic& d : luvex::lint::lint_program(*program)) reporter.write(d);
  }
  reporter.finish();
  if (unreadable) return 2;
  return reporter.count() > 0 ? 1 : 0;
}

// Reports go to standard error, which keeps them apart from what the traced programs print. The
// status is the last one that was not 0: runs ending in 0, 3, 1 and 0 give 1.
int trace_files(const Options& opt) {
  luvex::lint::Reporter reporter(stderr, opt.format);
  int status = 0;
  for (const std::string& file : opt.files) {
    int s = luvex::lint::trace_run(file, reporter);
    if (s != 0) status = s;
  }
  // main may have given stdout a large buffer, so program output still waiting there is sent out
  // before the reporter finishes.
  std::fflush(stdout);
  reporter.finish();
  return status;
}

// Prints a check's documentation from the table of rules.
int explain(const std::string& id) {
  const luvex::lint::Rule* rule = luvex::lint::rule_named(id);
  if (rule == nullptr) {
    // An unknown id is answered with the ids there are. Each brings its own leading blank, which
    // is why the format below has none before the list.
    std::string ids;
    for (const luvex::lint::Rule* r : luvex::lint::rule_table()) {
      ids += ' ';
      ids += r->id;
    }
    std::fprintf(stderr, "luvex-lint: there is no check '%s'; the checks are:%s\n", id.c_str(),
                 ids.c_str());
    return 2;
  }
  std::printf("%s\n", luvex::lint::explanation(*rule).c_str());
  return 0;
}

// A usage error comes first, then --help, then --explain; files named beside either of those two
// are not looked at.
int dispatch(void* p) {
  const Invocation& call = *static_cast<Invocation*>(p);
  Options opt;
  bool help = false;
  if (!parse(call.argc, call.argv, opt, help)) return 2;
  if (help) {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (opt.explain) return explain(*opt.explain);
  return opt.trace ? trace_files(opt) : lint_files(opt);
}

}  // namespace

// The handler is installed before anything here allocates. The buffer, 65536 bytes, must be set
// before the first output, because setvbuf may not follow another operation on the stream.
int main(int argc, char** argv) {
  luvex::install_out_of_memory_handler();
  // As in `luvex run`: output to a pipe or file goes out in large blocks.
  if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  Invocation call{argc, argv};
  return dispatch(&call);
}
