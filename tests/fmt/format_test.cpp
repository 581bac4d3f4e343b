// The formatter: how it sets lines out, what it must leave alone because the language reads it
// otherwise, and random programs with careless spacing and indentation that print and write the
// same before and after formatting (run by the interpreter in this process).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fmt/format.h"
#include "interp/runtime.h"

namespace luvex::fmt {
namespace {

namespace fs = std::filesystem;

TEST(Format, SetsLinesOutRegularly) {
  struct Case {
    const char* in;
    const char* out;
  };
  const std::vector<Case> cases = {
      {"x=1+2*3\n", "x = 1 + 2 * 3\n"},
      {"print   f( a ,b,  -c )\n", "print f(a, b, -c)\n"},
      {"if x>=1 and not y :\n        print x\n", "if x >= 1 and not y:\n  print x\n"},
      {"while i<3:\n\tprint i\n\ti = i+1\n", "while i < 3:\n  print i\n  i = i + 1\n"},
      {"func  f ( a,b ):\n    return a-b\n", "func f(a, b):\n  return a - b\n"},
      {"def g(a, , b):\n return a\n", "def g(a, , b):\n  return a\n"},   // the blank parameter stays
      {"func h( ):\n return 1\n", "func h( ):\n  return 1\n"},
      {"func k(a,,b):\n return a\n", "func k(a, b):\n  return a\n"},   // an empty piece registers nothing
      {"let   y=-x - -2\n", "let y = -x - -2\n"},
      {"print 'a  b'+\"c ,d\"\n", "print 'a  b' + \"c ,d\"\n"},
      {"x = f (1)\n", "x = f(1)\n"},
      {"import   tones.pitch\nprogram  song\n", "import tones.pitch\nprogram song\n"},
      {"   # a comment   kept\nx=1   # after\n", "# a comment   kept\nx = 1 # after\n"},
      {"x = 1 < 2 < 3\n", "x = 1 < 2 < 3\n"},  // the second comparison is never read: left alone
      {"y = 2 ** 3\n", "y = 2 ** 3\n"},        // a form the language has not: left alone
      {"x = 1\r\nif x :\r\n    print x\r\n", "x = 1\r\nif x:\r\n  print x\r\n"},
      {"if x:\n  a = 1\n   \n  b = 2\n", "if x:\n  a = 1\n\n  b = 2\n"},
      {"x = f(a,)\nprint(x)\n", "x = f(a,)\nprint(x)\n"},
      {"print x , y\n", "print x , y\n"},  // print reads x alone: the rest stays as written
  };
  for (const Case& c : cases) {
    Result r = format(c.in);
    EXPECT_EQ(r.text, c.out) << c.in;
    EXPECT_TRUE(r.refused.empty()) << c.in << r.refused;
    EXPECT_EQ(format(r.text).changed, false) << "formatting twice changes more: " << r.text;
  }
}

TEST(Format, LeavesAloneWhatWouldReadOtherwise) {
  struct Case {
    const char* in;
    const char* out;
  };
  const std::vector<Case> cases = {
      // Keywords are statements only with one blank after them: none is made or unmade.
      {"print=5\n", "print=5\n"},
      {"print\tx\n", "print\tx\n"},
      // "if(x):" is a call, no if: the line below it runs whatever x is, and shows it.
      {"if(x):\n  y = 1\n", "if(x):\ny = 1\n"},
      {"returnx = 1\n", "returnx = 1\n"},
      {"x = not_done\n", "x = not_done\n"},
      {"a = x<-1\n", "a = x < -1\n"},
      {"a = 1e+5 + .5\n", "a = 1e+5 + .5\n"},
      // A line of blanks that ends a block stays a line.
      {"if x:\n    a = 1\n  \n    b = 2\n", "if x:\n  a = 1\n\n  b = 2\n"},
      {"func f():\n  a = 1\n \n  b = 2\n", "func f():\n  a = 1\n\n  b = 2\n"},
      // A lone carriage return inside a line.
      {"x  =  1\rprint x\n", "x  =  1\rprint x\n"},
      // An unclosed text takes the rest of the line.
      {"x = 'abc  +  d\n", "x = 'abc  +  d\n"},
  };
  for (const Case& c : cases) {
    Result r = format(c.in);
    EXPECT_EQ(r.text, c.out) << c.in;
    EXPECT_TRUE(same_program(c.in, r.text)) << c.in;
  }
  // A line of blanks at the end of a block keeps its width below the header's.
  Result kept = format("if a:\n    if b:\n        x = 1\n    \n        y = 2\n");
  EXPECT_TRUE(same_program("if a:\n    if b:\n        x = 1\n    \n        y = 2\n", kept.text)) << kept.text;
  EXPECT_FALSE(format(std::string("x  =  1\0print 2\n", 16)).refused.empty());
}

TEST(Format, ComparesPrograms) {
  std::string why;
  EXPECT_TRUE(same_program("x=1\n", "x = 1\n"));
  EXPECT_FALSE(same_program("x = 1\n", "x = 2\n", &why));
  EXPECT_FALSE(same_program("if a:\n  b = 1\nc = 1\n", "if a:\n  b = 1\n  c = 1\n", &why));
  EXPECT_EQ(why, "line 1 is in another block");
  EXPECT_FALSE(same_program("print x\n", "print(x)\n"));
  EXPECT_FALSE(same_program("x = not y\n", "x = noty\n"));
  EXPECT_FALSE(same_program("s = 'a b'\n", "s = 'a  b'\n"));
  EXPECT_FALSE(same_program("func f(a,b):\n", "func f(a,,b, ):\n"));
  // Only the range is formatted.
  Options range;
  range.first_line = 1;
  range.last_line = 1;
  EXPECT_EQ(format("x=1\ny=2\nz=3\n", range).text, "x=1\ny = 2\nz=3\n");
  // The check of the expanded program refuses what the script alone would not show.
  Options expanded;
  // As expansion does: the import line, indentation and all, becomes the library's text.
  expanded.expand = [](std::string_view text) {
    std::string t(text);
    std::size_t at = t.find("import lib");
    std::size_t start = t.rfind('\n', at) + 1;
    return t.replace(start, at + 10 - start, "  func g():\n    return 1");
  };
  Result r = format("if x:\n    import lib\n    y  =  1\n", expanded);
  EXPECT_FALSE(r.refused.empty());
  EXPECT_EQ(r.text, "if x:\n    import lib\n    y  =  1\n");
}

// A program with careless spacing: blanks and tabs anywhere between tokens, indentation widths of
// every kind, comments, lines of blanks, print(x) calls, statements that keywords do not start,
// functions that read their caller's variables, and files written.
std::string messy_program(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto gap = [&]() {
    static const char* const gaps[] = {"", "", " ", " ", "  ", "\t"};
    return std::string(gaps[pick(6)]);
  };
  const char* const names[] = {"a", "b", "n", "s"};
  std::function<std::string(int)> expr = [&](int depth) -> std::string {
    int c = depth <= 0 ? pick(4) : pick(12);
    switch (c) {
      case 0: return names[pick(4)];
      case 1: return std::to_string(pick(9) - 2);
      case 2: return pick(2) ? "'t x'" : "0.5";
      case 3: return pick(2) ? "true" : "\"q,r\"";
      case 4: return "-" + gap() + expr(depth - 1);
      case 5: return "not " + gap() + expr(depth - 1);
      case 6: return "(" + gap() + expr(depth - 1) + gap() + ")";
      case 7: return "f" + gap() + "(" + gap() + expr(depth - 1) + gap() + "," + gap() + expr(depth - 1) + gap() + ")";
      case 8: return "str(" + gap() + expr(depth - 1) + ")";
      default: {
        static const char* const ops[] = {"+", "-", "*", "/", "%", "<", ">=", "==", "!=", "and", "or", "&&"};
        const char* op = ops[pick(12)];
        bool word = op[0] == 'a' || op[0] == 'o';
        std::string g1 = word ? " " + gap() : gap(), g2 = word ? " " + gap() : gap();
        return expr(depth - 1) + g1 + op + g2 + expr(depth - 1);
      }
    }
  };
  // An indentation of width `w` made of blanks and tabs.
  auto indent = [&](int w) {
    std::string s;
    while (w >= 4 && pick(2)) {
      s += '\t';
      w -= 4;
    }
    return s + std::string(static_cast<std::size_t>(w), ' ');
  };
  std::string p;
  p += "func" + std::string(" ") + gap() + "f" + gap() + "(" + gap() + "a" + gap() + "," + gap() + "b" + gap() + "):\n";
  p += indent(1 + pick(6)) + "return" + " " + gap() + "a" + gap() + "*" + gap() + "b" + gap() + "-" + gap() + "n\n";
  p += "n" + gap() + "=" + gap() + "0\nb = 1\na = 2\ns = 'x'\n";
  for (int line = 0; line < 14; ++line) {
    int w = pick(3) == 0 ? 0 : pick(2);
    std::string lead = indent(w);
    switch (pick(9)) {
      case 0: p += lead + "print " + gap() + expr(3) + gap() + "\n"; break;
      case 1: p += lead + names[pick(3)] + gap() + "=" + gap() + expr(3) + "\n"; break;
      case 2: p += lead + "# note " + expr(1) + "\n"; break;
      case 3: p += indent(pick(5)) + "\n"; break;
      case 4: {
        int inner = w + 1 + pick(5);
        p += lead + "if " + gap() + expr(2) + gap() + ":\n";
        p += indent(inner) + "print " + expr(2) + "\n";
        if (pick(2)) p += indent(inner + pick(3)) + names[pick(3)] + " =" + gap() + expr(2) + "\n";
        break;
      }
      case 5: {
        int inner = w + 1 + pick(4);
        std::string i = "i" + std::to_string(line);
        p += lead + i + " = 0\n" + lead + "while " + gap() + i + " <" + gap() + std::to_string(pick(4)) + gap() + ":\n";
        p += indent(inner) + i + gap() + "=" + gap() + i + "+1\n";
        p += indent(inner) + "print " + gap() + expr(2) + "\n";
        break;
      }
      case 6: p += lead + "fs.write_text(" + gap() + "'out_" + std::to_string(line) + ".txt'" + gap() + "," + gap() + "str(" + expr(2) + "))\n"; break;
      case 7: p += lead + (pick(2) ? "print(" + expr(2) + ")" : "let " + gap() + "b" + gap() + "=" + gap() + expr(2)) + "\n"; break;
      default: p += lead + expr(2) + gap() + "\n"; break;
    }
  }
  p += "print a\nprint b\nprint n\nprint s\n";
  return p;
}

// What a program prints, and the files it writes, run in an empty folder of its own.
std::string run_in(const fs::path& dir, const std::string& program) {
  fs::create_directories(dir);
  fs::path back = fs::current_path();
  fs::current_path(dir);
  std::FILE* out = std::tmpfile();
  {
    Runtime rt;
    rt.out = out;
    runtime_run(rt, program);
    runtime_free(rt);
  }
  std::string printed;
  std::rewind(out);
  char buf[4096];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, out)) > 0) printed.append(buf, got);
  std::fclose(out);
  fs::current_path(back);
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::ostringstream s;
    s << std::ifstream(e.path()).rdbuf();
    files[e.path().filename().string()] = s.str();
  }
  for (const auto& [name, text] : files) printed += "\n[" + name + "] " + text;
  return printed;
}

TEST(Format, RandomProgramsPrintAndWriteTheSameFormatted) {
  std::string pattern = (fs::temp_directory_path() / "luvex-fmt-XXXXXX").string();
  fs::path root = ::mkdtemp(pattern.data());
  std::mt19937 rng(3217);
  int changed = 0, refused = 0;
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    std::string program = messy_program(rng);
    Result r = format(program);
    changed += r.changed;
    refused += !r.refused.empty();
    ASSERT_TRUE(same_program(program, r.text)) << program;
    std::string before = run_in(root / ("a" + std::to_string(round)), program);
    std::string after = run_in(root / ("b" + std::to_string(round)), r.text);
    ASSERT_EQ(before, after) << program << "\n----- formatted:\n" << r.text;
    ASSERT_EQ(format(r.text).text, r.text) << "not stable:\n" << r.text;
  }
  fs::remove_all(root);
  // Careless programs get formatted, not left alone.
  EXPECT_GT(changed, kRounds * 9 / 10);
  EXPECT_LT(refused, kRounds / 20);
}

}  // namespace
}  // namespace luvex::fmt
