// Loops and calls print the same on the engine and the reference evaluator: the caps, the call
// depth, the kinds of results, numeric functions and functions that read their caller's variables.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/interp/run_program.h"

namespace {

using luvex::testing::Engine;
using luvex::testing::run_program;

// One program and the exact text it must print. The expected text is written out by hand rather
// than taken from one of the evaluators, so a mistake that both of them make still fails.
struct Case {
  // Shown only when a comparison fails, to tell which case it was.
  const char* what;
  // Statements are separated by newlines and blocks are marked by indentation, so the spaces after
  // each \n are part of the program. A missing final newline can matter too: one case ends on a
  // bare function header on purpose.
  const char* program;
  // The whole output, compared byte for byte, including the newline that ends each print.
  const char* printed;
};

// Cases do not affect each other, since run_program makes a new runtime for each run. In the first
// case the outer loop's first run sets i to 1, and the inner loop takes it through 3, 5, 7 and 9
// to 11, so n is 5. The remaining 999,999 outer runs add 1 each, which gives 11 + 999,999 =
// 1000010.
const Case kCases[] = {
    {"nested loops keep their own run counts and the outer cap",
     "i = 0\nn = 0\nwhile 1:\n  i = i + 1\n  while i < 10:\n    i = i + 2\n    n = n + 1\n"
     "print i\nprint n\n",
     "1000010\n5\n"},
    {"a loop inside a function stops after 1,000,000 runs too",
     "func spin(n):\n  while 1:\n    n = n + 1\n  return n\nprint spin(5)\n", "1000005\n"},
    {"a loop whose body first creates a variable",
     "z = 0\nwhile z < 5:\n  z = z + 1\n  w = z * 2\nprint w\nprint z\n", "10\n5\n"},
    {"a loop that never runs assigns nothing",
     "z = 9\nwhile z < 5:\n  z = z + 1\n  w = 1\nprint z\nprint w\n", "9\nnull\n"},
    {"a text in the loop keeps it statement by statement",
     "s = 'ab'\nj = 0\nwhile j < 3:\n  j = j + 1\n  s = s + j\nprint s\n", "ab123\n"},
    {"results: truth, null by return, null by falling off the end",
     "func g(a, b):\n  if a > b:\n    return a < b\n  while a < b:\n    a = a + 1\n  return\n"
     "func h(x):\n  if x == 2:\n    return g(x, 3)\n  return g(x, 1)\n"
     "func e(x):\n  x = x * 2\nprint g(5, 1)\nprint g(1, 5)\nprint h(2)\nprint h(7)\nprint e(1)\n"
     "print h(7) + 1\n",
     "false\nnull\nnull\nfalse\nnull\n1\n"},
    {"a call's null result is 0 in arithmetic and false as a condition",
     "func k(x):\n  if x:\n    return null\n  return k(x - 1) * 2 + 1\nprint k(3)\nprint k(0)\n"
     "c = 0\nwhile k(0) and c < 3:\n  c = c + 1\nprint c\n",
     "null\n1\n3\n"},
    {"a function reading its caller's variables",
     "func m(x):\n  return x + y\ny = 5\nprint m(1)\ny = 'a'\nprint m(1)\n", "6\n1a\n"},
    {"a function calling one that prints",
     "func p(q):\n  print q\n  return 1\nfunc r(q):\n  return p(q) + 1\nprint r(4)\n", "4\n2\n"},
    {"mutual recursion through a function that prints",
     "func odd(n):\n  if n == 0:\n    return 0\n  return even(n - 1)\n"
     "func even(n):\n  if n == 0:\n    print 'even'\n    return 1\n  return odd(n - 1)\n"
     "print odd(5)\nprint even(4)\n",
     "even\n1\neven\n1\n"},
    {"arguments that are not numbers run the body statement by statement",
     "func d(a):\n  return a * 2\nprint d('4')\nprint d(true)\nprint d()\nprint d(3, 'x')\n",
     "8\n2\n0\n6\n"},
    {"a parameter named twice takes the later argument",
     "func t(a, a):\n  return a\nprint t(1, 2)\n", "2\n"},
    {"the caller's variables are as they were after the call",
     "func s(a):\n  a = a + 100\n  return a\na = 1\nprint s(5)\nprint a\n", "105\n1\n"},
    {"comparisons of printed numbers inside a loop",
     "a = 0.1\nb = 0\nn = 0\nwhile n < 3:\n  b = b + a\n  n = n + 1\n  if b == 0.3:\n    n = 10\n"
     "print n\n",
     "10\n"},
    {"a return inside a loop of a function leaves the call",
     "func first(limit):\n  i = 0\n  return limit\nfunc loopy(limit):\n  while 1:\n"
     "    limit = limit - 1\n    if limit < 0:\n      return limit\nprint first(2)\nprint loopy(3)\n",
     "2\n-1\n"},
    // Loops of arithmetic on numbers only: the same results whichever way their block runs.
    {"arithmetic with remainders of negatives, -0, infinities and NaN in a loop",
     "i = -3\ns = 0\nz = 0\nq = 0\nwhile i < 4:\n  s = s + i * 3 % 4 - i / 2\n  z = -i * 0\n"
     "  q = q + 1 / i\n  i = i + 1\nprint s\nprint z\nprint q\nprint i % 0\n",
     "0\n-0\ninf\n-nan\n"},
    {"a loop condition on printed forms and a sum of variables",
     "i = 0\nt = 0\nwhile i != 1:\n  i = i + 0.1\n  t = t + i + i\nprint i\nprint t\n", "1\n11\n"},
    {"a counting loop stops after 1,000,000 runs", "i = 0\nwhile i < 5000000:\n  i = i + 1\nprint i\n",
     "1000000\n"},
    {"a loop in a function that overwrites its caller's variable",
     "func f(n):\n  while n < 5:\n    n = n + 1\n    t = t + n\n  return t\nt = 10\nprint f(0)\n"
     "print t\n",
     "25\n10\n"},
    {"a variable that turns into a text while the loop runs",
     "i = 0\nx = 1\nwhile i < 4:\n  i = i + 1\n  x = x * 2\n  if i == 2:\n    x = 'k'\n"
     "y = true\nj = 0\nwhile j < 3:\n  j = j + 1\n  y = y + j\nprint x\nprint y\n",
     "0\n7\n"},
    {"calls of one-line functions in a loop: caller's variables, missing and extra arguments",
     "func f(a, b):\n  return a * 2 + b - y\nfunc g(a):\n  return a\ny = 1\ni = 0\nt = 0\nu = 0\n"
     "while i < 4:\n  t = t + f(i, 3) + g(i)\n  i = i + 1\n"
     "while i < 8:\n  u = u - f(i) * g(i, 9) + g()\n  i = i + 1\nprint t\nprint u\n",
     "26\n-230\n"},
    {"a call in a loop whose parameter is also the caller's variable",
     "func f(a):\n  return a + 1\na = 5\ni = 0\nwhile i < 3:\n  i = f(i)\nprint i\nprint a\n",
     "3\n5\n"},
    // Recursive functions of numbers: the same results whichever way their calls run.
    {"recursion on numbers leaves the caller's variable of the parameter's name as it was",
     "func fib(n):\n  if n < 2:\n    return n\n  return fib(n - 1) + fib(n - 2)\nn = 'x'\n"
     "print fib(15)\nprint n\nprint fib(2.5)\n",
     "610\nx\n2\n"},
    {"mutual recursion, a number as a condition, remainders and -0",
     "func ev(n):\n  if n == 0:\n    return 1\n  return od(n - 1)\nfunc od(n):\n  if n == 0:\n"
     "    return 0\n  return ev(n - 1)\nfunc z(n, m):\n  if n:\n    return z(n - 1, m) % m - 0\n"
     "  return -m * 0\nprint ev(10)\nprint od(7)\nprint z(4, 3)\nprint z(4, -3)\n",
     "1\n1\n-0\n0\n"},
    {"a recursion that falls off the end of its body yields null",
     "func h(n):\n  if n > 0:\n    return h(n - 1) * 2\n  if n == 0:\n    return 1\n"
     "print h(3)\nprint h(-1)\nprint h(2) + h(-2)\n",
     "8\nnull\n4\n"},
    {"a function whose header is the program's last line has an empty body and yields null",
     "func g(a):\n  return a\nprint g(1) + h(2)\nprint h()\nfunc h(x):", "1\nnull\n"},
    {"an if whose block is empty ends a loop's block: when its test holds the loop goes on",
     "func over(limit):\n  i = 0\n  while i < 50:\n    i = i + 1\n    if i > limit:\n  return i\n"
     "j = 0\nwhile j < 9:\n  j = j + 2\n  if j > 4:\nprint over(7)\nprint j\n",
     "50\n10\n"},
    {"a function of numbers whose last line is an if with an empty block yields null",
     "func f(n):\n  if n < 2:\nfunc g(n):\n  if n:\n    return f(n)\nprint f(1)\nprint g(1) + f(5)\n"
     "print g(0)\n",
     "null\n0\nnull\n"},
};

TEST(LoopsAndCalls, PrintTheSameOnBothEngines) {
  for (const Case& c : kCases) {
    // Engine::Vm is itself two runs, with and without machine code, which are compared inside
    // run_program. With the reference evaluator each case therefore runs three times. EXPECT lets
    // the later cases run after a mismatch.
    EXPECT_EQ(run_program(c.program, Engine::Vm), c.printed) << c.what;
    EXPECT_EQ(run_program(c.program, Engine::Reference), c.printed) << c.what;
  }
}

// With 510 variables (five predefined, 503 here, total and j), a call that binds three new
// parameters meets the cap: the third is dropped and reads as null.
TEST(LoopsAndCalls, KeepTheVariableCapOfTheParameters) {
  // The number of variables must be exact. With 510 taken, a and b bring the count to 512 and c
  // finds no room. One variable fewer and all three would fit, so the first call would print 6;
  // one more and b would be dropped too, printing 1.
  std::string program;
  for (int i = 0; i < 503; ++i) program.append("v").append(std::to_string(i)).append(" = 1\n");
  program += "total = 0\nj = 0\n";
  // A single call outside a loop: 1 + 2 + null, where null counts as 0, prints 3.
  program += "func add3(a, b, c):\n  return a + b + c\nprint add3(1, 2, 3)\n";
  // The same function called from a loop, where the engine may take another way to run it. The
  // runs add 0 + 1 and 1 + 1, with c dropped each time, so total is also 3.
  program += "while j < 2:\n  total = total + add3(j, 1, 1)\n  j = j + 1\nprint total\n";
  // The reference evaluator is held to a literal first, so the comparison that follows cannot pass
  // on two equal but wrong outputs.
  EXPECT_EQ(run_program(program, Engine::Reference), "3\n3\n");
  EXPECT_EQ(run_program(program, Engine::Vm), run_program(program, Engine::Reference));
}

// Random programs of small numeric functions and loops, some reading their caller's variables.
// Every function stops recursing at depth 4.
std::string random_program(std::mt19937& rng) {
  // Gives 0 to n - 1; n must be above 0, as it is the divisor. Every call advances rng, so adding,
  // removing or reordering a draw changes all the programs generated after it.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* const kOps[] = {"+", "-", "*", "/", "%", "<", ">", "==", "!=", "and", "or"};
  // The order matters: inside a function only the first two names, its parameters, are drawn. At
  // the top level all four are, and since a and b are never assigned there, they read as null.
  const char* const kNames[] = {"a", "b", "x", "y"};
  // Half the operands are names, a third are whole numbers from -2 to 4, and the rest are 0.5 or
  // null.
  auto operand = [&](bool in_func) {
    int choice = pick(6);
    if (choice < 3) return std::string(kNames[pick(in_func ? 2 : 4)]);
    if (choice < 5) return std::to_string(pick(7) - 2);
    return std::string(pick(2) ? "0.5" : "null");
  };
  // Builds one to three operands joined without parentheses, so the grouping is left to the
  // language's precedence. The first is never a call; each later one is a call one time in four,
  // unless funcs is 0, which rules calls out.
  auto expr = [&](bool in_func, int funcs) {
    std::string e = operand(in_func);
    int terms = pick(3);
    for (int t = 0; t < terms; ++t) {
      e.append(" ").append(kOps[pick(std::size(kOps))]).append(" ");
      if (funcs > 0 && pick(4) == 0) {
        // Any of the functions may be picked, including the one being written or one defined
        // further down, so direct and mutual recursion both occur.
        e.append("f").append(std::to_string(pick(funcs))).append("(").append(operand(in_func));
        // Passing the depth on is what makes the recursion end: a call from the top level starts
        // at 0 and each nested call adds 1. The name d is not in kNames, so no random expression
        // or assignment can disturb it.
        e.append(", ").append(operand(in_func)).append(in_func ? ", d + 1)" : ", 0)");
      } else {
        e.append(operand(in_func));
      }
    }
    return e;
  };
  std::string program;
  // At least one function is always made, because the last line of the program calls f0.
  int funcs = 1 + pick(3);
  for (int f = 0; f < funcs; ++f) {
    program.append("func f").append(std::to_string(f)).append("(a, b, d):\n");
    // This test has to come before any line that may call. A body holds at most eight calls, two
    // in each of its three lines and two in its return, so one outside call leads to at most 8 * 8
    // * 8 * 8 = 4096 calls at depth 4, where they stop.
    program.append("  if d > 3:\n    return b\n");
    for (int line = 0; line < 3; ++line) {
      // Drawn once per line, so at most one of the forms below is written. Forms 3 and 4 mostly
      // write nothing, which leaves some bodies with just the depth test and the final return.
      int form = pick(5);
      if (form == 0) program.append("  a = ").append(expr(true, funcs)).append("\n");
      if (form == 1) program.append("  if ").append(expr(true, funcs)).append(":\n    return a\n");
      // Passing 0 for funcs keeps calls out of this line.
      if (form == 2) program.append("  b = b + ").append(expr(true, 0)).append("\n");
      // Printing from inside a function makes the order and number of calls part of the compared
      // output.
      if (form == 3 && pick(4) == 0) program.append("  print a\n");
      // x is no parameter, so this reads the caller's variable, which the main part sets before
      // its loop makes the first call.
      if (form == 4 && pick(4) == 0) program.append("  b = b + x\n");
    }
    program.append("  return ").append(expr(true, funcs)).append("\n");
  }
  program.append("x = ").append(std::to_string(pick(5))).append("\ny = 0\nn = 0\n");
  // In about a quarter of the programs y starts as a text, so the sum in the loop joins texts
  // instead of adding numbers, and the text can reach x and the functions' arguments through y.
  if (pick(4) == 0) program.append("y = 'txt'\n");
  // The limit is 0 to 29, so the block may never run. Nothing else assigns n, and it is not in
  // kNames, so the loop ends by its own count, far below the cap on runs.
  program.append("while n < ").append(std::to_string(pick(30))).append(":\n  n = n + 1\n");
  program.append("  x = ").append(expr(false, funcs)).append("\n");
  program.append("  y = y + ").append(expr(false, funcs)).append("\n");
  if (pick(3) == 0) program.append("  if x > 3:\n    x = x - 3\n");
  // The final values show differences that built up silently in the loop. The call of f0 runs a
  // function even when the loop made no calls.
  program.append("print x\nprint y\nprint n\nprint f0(3, 4, 0)\n");
  return program;
}

TEST(LoopsAndCalls, RandomProgramsMatchTheReferenceEvaluator) {
  // The fixed seed repeats the same 400 programs on every run, so a failure can be reproduced.
  std::mt19937 rng(7041);
  for (int round = 0; round < 400; ++round) {
    std::string program = random_program(rng);
    // ASSERT stops at the first program that differs and prints its text, which can be turned into
    // a case of its own.
    ASSERT_EQ(run_program(program, Engine::Vm), run_program(program, Engine::Reference)) << program;
  }
}

}  // namespace
