// The line origins of an expanded program: the tracked expansion gives the same bytes as
// expand_imports, and each loaded line is the line its origin names.
#include "lint/program.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "prep/imports.h"

namespace fs = std::filesystem;

namespace {

// Checks expand_tracked against a small library that the fixture writes to a temporary directory
// and makes known through LUVEX_LIB_PATH. One test compares the expanded bytes with expand_imports
// and looks each line up again in the file and line it claims to come from; the other pins the
// origins of one expansion exactly. The library has to be on disk and the variable set before a
// script is expanded.
class ExpansionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory.
    dir_ = fs::temp_directory_path() / ("lint_program_test_" + std::to_string(getpid()));
    fs::create_directories(dir_ / "util");
    write("util/math.lx",
          "func square(x):\n  return x * x\n\n\nfunc cube(x):\n  return x * x * x\n");
    write("geo.lx", "func geo_name():\n  return 'no final newline'");
    write("chain.lx", "import util.math\nchained = 1\n");
    write("empty.lx", "");
    // The length is given because a plain C string would end at the NUL: 11 + 1 + 10 = 22 bytes.
    write("nul.lx", std::string("before = 1\n\0after = 2\n", 22));
    setenv("LUVEX_LIB_PATH", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("LUVEX_LIB_PATH");
    fs::remove_all(dir_);
  }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  // The text of 1-based line `n` of `text`.
  static std::string line_of(const std::string& text, std::size_t n) {
    // getline drops the newline but keeps a carriage return, so the CRLF script's lines must keep
    // theirs too.
    std::istringstream in(text);
    std::string line;
    for (std::size_t k = 0; k < n; ++k) std::getline(in, line);
    return line;
  }
  std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

TEST_F(ExpansionTest, SameBytesAsExpandImportsAndEachLineFromItsOrigin) {
  const std::vector<std::string> scripts = {
      "",
      "\n\n\n",
      "x = 1",
      "a\n\nb\n",
      "import util.math\nprint square(2)\n",
      "  import   geo  \nprint geo_name()\n\n\nimport geo\n",
      "import nothing.here\nimport\nimport chain\nimport empty\n",
      "if 1:\r\n  import util.math\r\nprint 1\r\n",
      "import nul\nprint before\n",
      std::string("x = 1\n\0import geo\n", 18),
  };
  for (const std::string& script : scripts) {
    luvex::lint::Program p = luvex::lint::expand_tracked("main.lx", script);
    EXPECT_EQ(p.expanded, luvex::expand_imports(script)) << script;
    for (const luvex::lint::SourceLine& sl : p.lines) {
      // File 0 is the script itself, which exists only in memory; the others are read from disk.
      std::string origin = sl.file == 0 ? script : read(p.files[sl.file]);
      // A line standing for an import has a text of its own, so only the column of the statement
      // is compared: 2 for "  import   geo  ". A bare "import" has no match and passes only as an
      // ordinary line.
      if (sl.import_indent >= 0) {
        EXPECT_EQ(line_of(origin, sl.line).find("import "),
                  static_cast<std::size_t>(sl.import_indent))
            << script;
        continue;
      }
      EXPECT_EQ(sl.text, line_of(origin, sl.line)) << script;
    }
  }
}

TEST_F(ExpansionTest, LibraryLinesNameTheLibraryFile) {
  luvex::lint::Program p =
      luvex::lint::expand_tracked("main.lx", "x = 1\n\nimport util.math\nprint 2\n");
  // Empty lines are not kept: x, the import marker, four library lines and print make 7.
  ASSERT_EQ(p.lines.size(), 7u);
  EXPECT_EQ(p.lines[1].text, "# imported util/math");
  EXPECT_EQ(p.lines[1].line, 3u);
  EXPECT_EQ(p.files[p.lines[4].file], (dir_ / "util/math.lx").string());
  EXPECT_EQ(p.lines[4].line, 5u);  // "func cube(x):" after two empty lines
  EXPECT_TRUE(p.lines[4].from_library);
  EXPECT_EQ(p.lines[6].text, "print 2");
  EXPECT_EQ(p.lines[6].line, 4u);
}

}  // namespace
