// The engine computes what the reference evaluator computes: random expressions over variables
// of every kind print the same text either way.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/interp/run_program.h"

namespace {

using luvex::testing::Engine;
using luvex::testing::run_program;

// Generates random expressions and compares the Vm's output with the reference evaluator's. Each
// program first gives five variables values from kValues, which mixes signed zeros, NaNs,
// infinities, booleans, null and texts, then prints 40 expressions built by random_expr over those
// variables and a few literals. A short loop at the end runs the same values through a condition
// and an assignment.
const char* const kValues[] = {"0",    "-0",   "0 / 0", "-(0 / 0)", "1 / 0", "-1 / 0", "1e15",
                               "0.1",  "0.2",  "-7",    "3",        "2.5",   "1e300", "4503599627370497",
                               "true", "false", "null", "'5'",      "'abc'", "''",    "'0x10'"};
const char* const kBinary[] = {"+", "-", "*", "/", "%", "==", "!=", "<", ">", "<=", ">=",
                               "and", "or", "&&", "||"};
const char* const kUnary[] = {"-", "not ", "!"};
const char* const kLeaves[] = {"a", "b", "c", "d", "e", "2", "0.5", "-0", "7", "true", "null", "1e16"};

// Picks a leaf three times in ten, a unary operator two, parentheses one and a binary operator
// four. Depth 0 forces a leaf, which ends the recursion: depth 4 gives at most 16 leaves. Binary
// operands get no parentheses of their own, so the text also tests precedence.
std::string random_expr(std::mt19937& rng, int depth) {
  std::uniform_int_distribution<int> pick(0, 9);
  int choice = depth <= 0 ? 0 : pick(rng);
  std::string text;
  if (choice < 3) return text.append(kLeaves[rng() % std::size(kLeaves)]);
  if (choice < 5) return text.append(kUnary[rng() % std::size(kUnary)]).append(random_expr(rng, depth - 1));
  if (choice < 6) return text.append("(").append(random_expr(rng, depth - 1)).append(")");
  text.append(random_expr(rng, depth - 1)).append(" ").append(kBinary[rng() % std::size(kBinary)]);
  return text.append(" ").append(random_expr(rng, depth - 1));
}

TEST(RandomExpressions, MatchTheReferenceEvaluator) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 300; ++round) {
    std::string program;
    for (const char* name : {"a", "b", "c", "d", "e"}) {
      program.append(name).append(" = ").append(kValues[rng() % std::size(kValues)]).append("\n");
    }
    for (int line = 0; line < 40; ++line) program.append("print ").append(random_expr(rng, 4)).append("\n");
    // The n < 5 bound ends the loop even when x never reaches 3, as with negative infinity.
    program += "x = a\nn = 0\nwhile x < 3 and n < 5:\n  x = x + 1\n  n = n + 1\nprint x\n";
    ASSERT_EQ(run_program(program, Engine::Vm), run_program(program, Engine::Reference)) << program;
  }
}

// A chain of more than 64 operands, read in one line, gives what the same operators give one at
// a time on a variable: its operands past the 64th are held packed, and must keep their order and
// their operators.
TEST(RandomExpressions, LongChainsMatchTheSameOperatorsOneAtATime) {
  const std::vector<std::vector<const char*>> levels = {
      {"+", "-"}, {"*", "/", "%"}, {"and", "or", "&&", "||"}};
  // Values that keep a long run's result sensitive to every operand: no infinities or NaNs that
  // would swallow the rest, no magnitudes that would hide a small term.
  static const char* const kChainValues[] = {"3", "-2", "0.5", "7", "1.25", "'5'", "'ab'", "true", "null"};
  static const char* const kChainLeaves[] = {"a", "b", "c", "d", "e", "2", "0.5", "3", "-0", "true", "null",
                                             "'q'", "''", "-c", "not e", "-2.5", "false"};
  std::mt19937 rng(20261225);
  for (int round = 0; round < 90; ++round) {
    std::string program;
    for (const char* name : {"a", "b", "c", "d", "e"}) {
      program.append(name).append(" = ").append(kChainValues[rng() % std::size(kChainValues)]).append("\n");
    }
    const std::vector<const char*>& ops = levels[rng() % levels.size()];
    int operands = 65 + static_cast<int>(rng() % 120);
    std::string chain = "print a";
    std::string steps = "t = a\n";
    for (int k = 1; k < operands; ++k) {
      // Mostly variables and numbers, which are packed; now and then an operand that is not.
      static const char* const kCompound[] = {"(-a)", "(b * c)", "(a + 'x')", "(not d)", "(e - 1)", "-b",
                                              "b * c", "a * 2 / d % e", "d / a", "2 * 3", "-a * 'q'",
                                              "not b * c", "(b < 1)", "abs(c)"};
      // A comparison stands bare only below "and" and "or"; elsewhere it ends the chain.
      static const char* const kComparisons[] = {"b < 1", "c >= d", "a == 'q'", "e != -0", "d <= true",
                                                 "-a > c"};
      std::string operand = rng() % 4 == 0 ? kCompound[rng() % std::size(kCompound)]
                                           : kChainLeaves[rng() % std::size(kChainLeaves)];
      if (ops.size() == 4 && rng() % 3 == 0) operand = kComparisons[rng() % std::size(kComparisons)];
      if (rng() % 32 == 0) operand = "'s'";
      const char* op = ops[rng() % ops.size()];
      chain.append(" ").append(op).append(" ").append(operand);
      steps.append("t = t ").append(op).append(" ").append(operand).append("\n");
    }
    std::string whole = program + chain + "\n";
    std::string one_at_a_time = program + steps + "print t\n";
    std::string expected = run_program(one_at_a_time, Engine::Reference);
    ASSERT_EQ(run_program(whole, Engine::Vm), expected) << whole;
    ASSERT_EQ(run_program(whole, Engine::Reference), expected) << whole;
    ASSERT_EQ(run_program(one_at_a_time, Engine::Vm), expected) << one_at_a_time;
  }
}

}  // namespace
