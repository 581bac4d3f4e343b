// Whole programs run in a fresh runtime: the limits that are awkward to show in a script file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/interp/run_program.h"

namespace {

using luvex::testing::Engine;
using luvex::testing::run_program;

// Checks the interpreter's limits by building programs that just reach or just pass them and
// comparing what they print. Programs too long to write out are assembled line by line in a
// string, then handed to run_program. The usual pattern puts one item at the last allowed place
// and one beyond it, so a limit that is off by one in either direction changes the output.
TEST(Loops, StopAfterOneMillionRunsOfTheBlock) {
  std::string printed = run_program("while 1:\n  print 'x'\nprint 'after'\n");
  // A million x lines plus "after", which shows that the program goes on past the capped loop.
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1000001);
  EXPECT_TRUE(printed.ends_with("x\nafter\n"));
  // The condition is evaluated at most 1,000,000 times, also for an empty block.
  printed = run_program("func tick():\n  print 1\nwhile tick() == null:\n");
  // tick falls off its end and gives null, so the condition stays true and each evaluation prints
  // one line. One more check after the last run would make the count 1,000,001.
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1000000);
  EXPECT_EQ(run_program("c = 0\nwhile c < 5:\n  c = c + 1\nprint c\n"), "5\n");
}

TEST(Variables, TheTableHoldsAtMost512) {
  std::string program;
  // The five predefined variables and these 507 fill the table.
  for (int i = 0; i < 507; ++i) {
    std::string n = std::to_string(i);
    program.append("v").append(n).append(" = ").append(n).append("\n");
  }
  // A new name is dropped and reads as null, while names already in the table, predefined PI
  // included, can still be assigned.
  program += "extra = 1\nprint extra\nv3 = 33\nprint v3\nPI = 4\nprint PI\n";
  EXPECT_EQ(run_program(program), "null\n33\n4\n");
}

TEST(Lines, OnlyTheFirst8192AreLoaded) {
  std::string program;
  for (int i = 0; i < 8191; ++i) program += "# filler\n";
  program += "print 'last kept'\nprint 'dropped'\n";
  EXPECT_EQ(run_program(program), "last kept\n");
}

TEST(Functions, TheFirst128HeadersRegister) {
  std::string program;
  for (int i = 0; i < 128; ++i) {
    std::string n = std::to_string(i);
    program.append("func f").append(n).append("():\n  return ").append(n).append("\n");
  }
  // The 129th header registers nothing, and the walk goes on into its body line by line, so a
  // header inside it cannot register either (the table is full).
  program += "func f128():\n  return 128\nprint f127()\nprint f128()\n";
  EXPECT_EQ(run_program(program), "127\nnull\n");
}

TEST(Functions, ParameterListsFollowTheCommaRule) {
  // Commas with nothing between them add no parameter, so b takes the second argument.
  EXPECT_EQ(run_program("func f(a,,b,):\n  return a + '|' + b\nprint f(1, 2)\n"), "1|2\n");
  // A space between the commas does take a place, so b gets the third argument.
  EXPECT_EQ(run_program("func f(a, , b):\n  return b\nprint f(1, 2, 3)\n"), "3\n");
  EXPECT_EQ(run_program("func f( ):\n  return x\nx = 9\nprint f(5)\n"), "9\n");
  // Thirty parameters, of which p0 to p23 are bound: the 24th prints 23 and the 25th reads as
  // null.
  std::string params = "p0";
  std::string args = "0";
  for (int i = 1; i < 30; ++i) {
    params.append(", p").append(std::to_string(i));
    args.append(", ").append(std::to_string(i));
  }
  EXPECT_EQ(run_program("func f(" + params + "):\n  return p23 + '/' + p24\nprint f(" + args + ")\n"),
            "23/null\n");
}

TEST(Calls, ThirtyThirdArgumentIsNeitherEvaluatedNorConsumed) {
  std::string args;
  for (int i = 1; i <= 32; ++i) args.append(std::to_string(i)).append(", ");
  // f prints when it runs, so an evaluated 33rd argument would show up as an extra line.
  std::string program = "func f(a):\n  print 'ran ' + a\n  return 0\n";
  program += "func first(a):\n  return a\n";
  program += "print first(" + args + "f(33))\n";
  // Leftover commas after the 32nd argument must not disturb the call's result either.
  program += "print first(" + args + ",,)\n";
  EXPECT_EQ(run_program(program), "1\n1\n");
}

TEST(Calls, RecursionReturnsTheRightValue) {
  // Adds 1 at each of 1000 levels, so a result lost at any depth would change the sum.
  EXPECT_EQ(run_program("func down(n):\n  if n == 0:\n    return 0\n  return 1 + down(n - 1)\n"
                        "print down(1000)\n"),
            "1000\n");
}

TEST(Calls, UnboundedRecursionEndsQuietly) {
  // The runaway call yields null and the next line still runs.
  EXPECT_EQ(run_program("func f(n):\n  return f(n + 1)\nprint f(0)\nprint 'on'\n"), "null\non\n");
}

}  // namespace
