// Import expansion, the bracket check, whole-file reading and the text buffer's growth.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "prep/bracket_check.h"
#include "prep/imports.h"
#include "prep/source_files.h"
#include "prep/text_buffer.h"

namespace {

namespace fs = std::filesystem;

// Each kind keeps a separate count, so "([)]" passes although its pairs cross, while ")(" and "}{"
// fail although their totals match: a closer may not come before its opener. Quotes and comments
// give no shelter: the "(" in "# (\n)" is paired with the ")" on the next line.
TEST(StaticCheck, CountsEachKindOnItsOwn) {
  struct Case {
    const char* text;
    int balanced;
  };
  const Case cases[] = {
      {"", 1},       {"(", 0},  {")(", 0},         {"([)]", 1},           {"[]", 1},
      {"]", 0},      {"{}", 1}, {"(]", 0},         {"print \"(\"", 0},    {"# (\n)", 1},
      {"((()))", 1}, {"}{", 0}, {"f(a[1], {b})", 1}, {"no brackets at all", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(luvex::static_check(c.text), c.balanced) << c.text;
}

TEST(TextBuffer, GrowsFrom8192ByDoubling) {
  luvex::TextBuffer buffer;
  EXPECT_EQ(buffer.capacity(), 0u);
  buffer.append("0123456789");
  EXPECT_EQ(buffer.capacity(), 8192u);
  buffer.append(std::string(8181, 'x'));  // 8,191 bytes plus the NUL fill it exactly
  EXPECT_EQ(buffer.capacity(), 8192u);
  // One more byte makes 8,192 of text plus the NUL, 8,193 in all, so the capacity doubles.
  buffer.append("y");
  EXPECT_EQ(buffer.capacity(), 16384u);
  luvex::TextBuffer big;
  // 20,001 bytes with the NUL pass both 8,192 and 16,384, so a single append has to double more
  // than once.
  big.append(std::string(20000, 'z'));
  EXPECT_EQ(big.capacity(), 32768u);
  EXPECT_EQ(big.size(), 20000u);
}

class ImportExpansion : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders;
    // tests within one process reuse the path, which works because TearDown removes it.
    root_ = fs::temp_directory_path() / ("luvex_prep_" + std::to_string(::getpid()));
    fs::create_directories(root_ / "libs" / "util");
    write("libs/util/math.lx", "func square(x):\n  return x * x\n");
    write("libs/nofinal.lx", "last = 1");
    write("libs/nested.lx", "import util.math\n");
    write("libs/blank.lx", "a\n\n\nb\n");
    ::setenv("LUVEX_LIB_PATH", (root_ / "libs").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("LUVEX_LIB_PATH");
    fs::remove_all(root_);
  }
  void write(const std::string& rel, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the caller goes on. The parent folder must already exist.
    std::ofstream(root_ / rel, std::ios::binary) << text;
  }
  fs::path root_;
};

TEST_F(ImportExpansion, ReplacesImportLinesByMarkerAndText) {
  // A newline follows the library's text even when that text ends in one, hence the blank line
  // here and none after nofinal, whose text lacks a final newline.
  EXPECT_EQ(luvex::expand_imports("import util.math\nprint square(2)\n"),
            "# imported util/math\nfunc square(x):\n  return x * x\n\nprint square(2)\n");
  EXPECT_EQ(luvex::expand_imports("   import   util.math  \n"),
            "# imported util/math\nfunc square(x):\n  return x * x\n\n");
  EXPECT_EQ(luvex::expand_imports("import nofinal\nnext\n"), "# imported nofinal\nlast = 1\nnext\n");
  // Expansion is one level deep: an import line inside a library is copied as plain text.
  EXPECT_EQ(luvex::expand_imports("import nested"), "# imported nested\nimport util.math\n\n");
  EXPECT_EQ(luvex::expand_imports("import blank"), "# imported blank\na\n\n\nb\n\n");
}

TEST_F(ImportExpansion, LeavesOtherLinesAsTheyStand) {
  EXPECT_EQ(luvex::expand_imports("import nothing.here\n"), "import nothing.here\n");
  EXPECT_EQ(luvex::expand_imports("import\nimport   \n"), "import\nimport   \n");
  // An empty line between others is dropped and a missing final newline added, yet input made only
  // of newlines comes back unchanged.
  EXPECT_EQ(luvex::expand_imports("a\n\nb"), "a\nb\n");
  EXPECT_EQ(luvex::expand_imports("\n\n\n"), "\n\n\n");
  EXPECT_EQ(luvex::expand_imports(""), "");
  EXPECT_EQ(luvex::expand_imports("  x = 1\r\n"), "  x = 1\r\n");
  EXPECT_EQ(luvex::expand_imports("Import util.math\n"), "Import util.math\n");
  // The explicit length of 20 carries the NUL into the string; expansion stops there, so the
  // import after it is never seen.
  EXPECT_EQ(luvex::expand_imports(std::string("a\n\0import util.math\n", 20)), "a\n");
}

TEST_F(ImportExpansion, EmptyVariableMeansTheDefaultFolder) {
  ::setenv("LUVEX_LIB_PATH", "", 1);
  EXPECT_EQ(luvex::library_directory(), "luvex/libs");
  ::unsetenv("LUVEX_LIB_PATH");
  EXPECT_EQ(luvex::library_directory(), "luvex/libs");
}

TEST_F(ImportExpansion, DirectoriesAndFifosAreNotLibraries) {
  fs::create_directories(root_ / "libs" / "adir.lx");
  // Opening a FIFO to read normally blocks until a writer appears, so treating this one as a
  // library could hang the test.
  ASSERT_EQ(::mkfifo((root_ / "libs" / "afifo.lx").c_str(), 0600), 0);
  EXPECT_EQ(luvex::expand_imports("import adir\nimport afifo\n"), "import adir\nimport afifo\n");
}

TEST_F(ImportExpansion, ReadAllKeepsEveryByte) {
  write("plain.txt", std::string("ab\0cd", 5));
  write("empty.txt", "");
  EXPECT_EQ(luvex::read_all((root_ / "plain.txt").string()), std::string("ab\0cd", 5));
  // An empty file gives an empty string, distinct from the missing value that marks failure.
  EXPECT_EQ(luvex::read_all((root_ / "empty.txt").string()), "");
  EXPECT_FALSE(luvex::read_all((root_ / "missing.txt").string()).has_value());
  EXPECT_FALSE(luvex::read_all(root_.string()).has_value());
}

// Past the bound nothing is read, from a file that says its size and from one that does not; a
// library that large is no library.
TEST_F(ImportExpansion, ReadsStopAtTheirBound) {
  write("huge.lx", "");
  // One byte over the bound is the smallest size that must be refused.
  fs::resize_file(root_ / "huge.lx", luvex::kMaxFileBytes + 1);
  for (const std::string& path : {(root_ / "huge.lx").string(), std::string("/dev/zero")}) {
    // Successful calls need not reset errno, so without this the first path's EFBIG could satisfy
    // the check for the second.
    errno = 0;
    EXPECT_FALSE(luvex::read_all(path).has_value()) << path;
    EXPECT_EQ(errno, EFBIG) << path;
  }
  write("libs/huge.lx", "");
  fs::resize_file(root_ / "libs" / "huge.lx", luvex::kMaxFileBytes + 1);
  EXPECT_EQ(luvex::expand_imports("import huge\n"), "import huge\n");
}

}  // namespace
