// What lines compile to, read through the disassembler: leaves are named in place, an
// assignment's last step writes the variable, number literals fold, and control leaves each line.
#include <gtest/gtest.h>

#include <string>

#include "interp/compiler.h"
#include "interp/loader.h"

namespace {

// The disassembly of the last line of `program`.
std::string compiled(const std::string& program) {
  // A fresh runtime per call, so names and functions from one case can't reach the next. It must
  // outlive the disassembly, whose callback looks up names in rt.names.
  luvex::Runtime rt;
  luvex::load_program(rt, program);
  // Taking the last line lets a case define a function or a loop first, as in "func f(a): ...
  // print f(f(1))", and still check just the print. The program must load at least one line, or
  // size() - 1 wraps around.
  luvex::LineProgram code = luvex::compile_line(rt, rt.lines.size() - 1);
  return luvex::disassemble(code, [&](int id) { return std::string(rt.names.name(id)); });
}

struct Case {
  const char* program;
  const char* disassembly;
};

TEST(Compiler, LinesCompileToTheirPrograms) {
  // Arguments sit in consecutive registers and a call's result may land on the first of them, so
  // f(f(1)) runs both calls through r0. Folding follows the left-to-right grouping: 1 + 2 * 3 - 4
  // becomes 3, but 'a' + 1 + 2 keeps two Adds, since 'a' + 1 is already a text.
  const Case cases[] = {
      {"x = a + 1\n", "Add x, a, 1\nNext\n"},
      {"x = 1 + 2 * 3 - 4\n", "Move x, 3\nNext\n"},
      {"x = 'a' + 1 + 2\n", "Add r0, 'a', 1\nAdd x, r0, 2\nNext\n"},
      {"print -(a * b) == c\n", "Mul r0, a, b\nNeg r0, r0\nEq r0, r0, c\nPrint r0\nNext\n"},
      {"t = t + 'x' + n\n", "Move r0, 'x'\nMove r1, n\nAppend t, r0 x2\nNext\n"},
      {"i = i + 1\n", "Add i, i, 1\nNext\n"},
      {"y = abs(x - 1, 2)\n", "Sub r0, x, 1\nMove r1, 2\nCallBuiltin y, abs, r0 x2\nNext\n"},
      {"func f(a):\n  return a\nprint f(f(1))\n",
       "Move r0, 1\nCall r0, 0, r0 x1\nCall r0, 0, r0 x1\nPrint r0\nNext\n"},
      {"print nothing(1) and true\n", "Move r0, 1\nCallNothing r0, nothing, r0 x1\nAnd r0, r0, true\n"
                                        "Print r0\nNext\n"},
      {"while i < 3:\n  i = i + 1\nprint i\n", "Print i\nNext\n"},
      {"if a:\n  b = 1\n", "Move b, 1\nNext\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(compiled(c.program), c.disassembly) << c.program;
}

TEST(Compiler, ControlStatementsSayWhereExecutionGoes) {
  luvex::Runtime rt;
  luvex::load_program(rt, "while i < 3:\n  if i:\n    i = i + 1\n  if i + 1 >= j:\n    i = 2\n"
                          "while f(i):\nreturn i\n");
  // Compiles one line, counted from 0, of the program loaded above.
  auto at = [&](std::size_t line) {
    return luvex::disassemble(luvex::compile_line(rt, line),
                              [&](int id) { return std::string(rt.names.name(id)); });
  };
  EXPECT_EQ(at(0), "LoopEnter 5\nLoopCompare Lt i, 3\n");
  EXPECT_EQ(at(1), "Unless i, 3\n");
  EXPECT_EQ(at(3), "Add r0, i, 1\nUnlessCompare Ge r0, j, 5\n");
  EXPECT_EQ(at(5), "LoopEnter 6\nLoopHead\nMove r0, i\nCallNothing r0, f, r0 x1\nLoopTest r0\n");
  EXPECT_EQ(at(6), "Return i\n");
}

}  // namespace
