// Expressions and what print writes for them: operators, conversions, literals, precedence.
#include <gtest/gtest.h>

#include <string>

#include "tests/interp/run_program.h"

namespace {

// Runs one-line print programs and compares the whole output with the expected text. A Case pairs
// an expression with what print should write; print_of wraps the expression into a program and
// runs it, and the parameterized test adds the final newline before comparing. The tables feed
// that test by theme, from arithmetic to literals. Limits and spellings that need long or
// several-line programs have tests of their own after the tables, which call print_of or
// run_program directly.
struct Case {
  const char* expr;
  const char* printed;
};

// Appends the newline that ends the program's line; the output comes back with the newline print
// writes, so callers must expect it.
std::string print_of(const char* expr) {
  return luvex::testing::run_program(std::string("print ") + expr + "\n");
}

// An empty fixture: it exists so that several tables can instantiate the same test under different
// prefixes.
class PrintedExpression : public ::testing::TestWithParam<Case> {};

// Some expected values rest on grouping rules that differ from C. "1 or 0 and 0" is false because
// and and or share one level and group from the left: (1 or 0) and 0. Comparisons don't chain: "3
// > 2 > 1" prints true because reading stops after 3 > 2, whereas (3 > 2) > 1 would compare 1 with
// 1 and give false.
TEST_P(PrintedExpression, PrintsItsTextForm) {
  const Case& c = GetParam();
  // The message carries the expression because Case has no printer of its own for GoogleTest to
  // show.
  EXPECT_EQ(print_of(c.expr), std::string(c.printed) + "\n") << "expression: " << c.expr;
}

// Precedence, grouping and the arithmetic of doubles.
INSTANTIATE_TEST_SUITE_P(Arithmetic, PrintedExpression, ::testing::Values(
    Case{"1 + 2 * 3", "7"}, Case{"(1 + 2) * 3", "9"}, Case{"2 - 3 - 4", "-5"},
    Case{"100 / 10 % 3 * 4", "4"}, Case{"0.1 + 0.2", "0.3"}, Case{"PI", "3.14159265358979"},
    Case{"1 / 0", "inf"}, Case{"-1 / 0", "-inf"}, Case{"1 / -0", "-inf"},
    Case{"0 / 0", "-nan"}, Case{"7 % 0", "-nan"}, Case{"false / false", "-nan"},
    Case{"-(0 / 0)", "nan"}, Case{"-7 % 3", "-1"}, Case{"7 % -3", "1"}, Case{"5.5 % 2", "1.5"},
    Case{"2 % (1 / 0)", "2"}, Case{"-false", "-0"}, Case{"-null", "-0"}, Case{"-''", "-0"},
    Case{"-0", "-0"}, Case{"-true", "-1"}, Case{"--5", "5"}, Case{"1e15", "1e+15"},
    Case{"123456789012345", "123456789012345"}, Case{"0.0001", "0.0001"},
    Case{"0.00001", "1e-05"}, Case{"1e400", "inf"}, Case{"2 ** 3", "0"}, Case{"+5", "5"},
    Case{"*5", "0"}, Case{"1 +", "1"}, Case{"4503599627370497", "4.5035996273705e+15"},
    // With two NaN operands the result is the left one's.
    Case{"(0 / 0) + -(0 / 0)", "-nan"}, Case{"-(0 / 0) + (0 / 0)", "nan"},
    Case{"(0 / 0) * -(0 / 0)", "-nan"}, Case{"-(0 / 0) * (0 / 0)", "nan"},
    Case{"-(0 / 0) - (0 / 0)", "nan"}, Case{"-(0 / 0) / (0 / 0)", "nan"}));

// "+" concatenates as soon as one side is a string; the other operators read numbers.
INSTANTIATE_TEST_SUITE_P(Conversions, PrintedExpression, ::testing::Values(
    Case{"'a' + 1 + 2", "a12"}, Case{"1 + 2 + 'a'", "3a"}, Case{"null + 'x'", "nullx"},
    Case{"true + true", "2"}, Case{"'5' - 2", "3"}, Case{"'3' * '4'", "12"},
    Case{"'abc' * 2", "0"}, Case{"'0x10' * 1", "16"}, Case{"'0x10' + 1", "0x101"},
    Case{"'a' + 0.1", "a0.1"}, Case{"'a' + 1e20", "a1e+20"}, Case{"+'a'", "nulla"},
    Case{"' -7' * 1", "-7"}, Case{"'12abc' * 1", "12"}, Case{"'nan' * 1", "nan"},
    Case{"'a' + true + null", "atruenull"}, Case{"'x' + (0 / 0)", "x-nan"},
    Case{"'1e3' - 0", "1000"}, Case{"'inf' * -1", "-inf"}, Case{"(1 == 1) + 'x'", "truex"},
    Case{"null + null + 'x'", "0x"}, Case{"'5' - 2 + 'x'", "3x"}, Case{"1 + true + 'x'", "2x"},
    Case{"'a' + null", "anull"}, Case{"true + 1", "2"}, Case{"'a' + 'b' - 1", "-1"},
    Case{"'a' + ('b' + 'c') + 'd'", "abcd"}, Case{"-1 + '!'", "-1!"}));

// Equality compares text forms; orderings compare numbers.
INSTANTIATE_TEST_SUITE_P(Comparisons, PrintedExpression, ::testing::Values(
    Case{"1 == 1", "true"}, Case{"1 == '1'", "true"}, Case{"'1' == 1.0", "true"},
    Case{"0.1 + 0.2 == 0.3", "true"}, Case{"'1.0' == 1", "false"}, Case{"0 == -0", "false"},
    Case{"(0 / 0) == (0 / 0)", "true"}, Case{"1e15 == '1e+15'", "true"},
    Case{"null == 'null'", "true"}, Case{"true == 'true'", "true"}, Case{"2 != 3", "true"},
    Case{"'10' > '9'", "true"}, Case{"'abc' < 'abd'", "false"}, Case{"'abc' >= 'zzz'", "true"},
    Case{"(0 / 0) < 1", "false"}, Case{"(0 / 0) >= (0 / 0)", "false"}, Case{"0 > -0", "false"},
    Case{"1 < 2 < 3", "true"}, Case{"3 > 2 > 1", "true"}, Case{"2 <= 2", "true"},
    Case{"1 == 1 == 0", "true"}, Case{"100000000000001 == 100000000000002", "false"},
    Case{"0.30000000000000004 == 0.3", "true"}));

// The logical operators always yield booleans and evaluate both operands.
INSTANTIATE_TEST_SUITE_P(Logic, PrintedExpression, ::testing::Values(
    Case{"1 or 0", "true"}, Case{"'' or 0", "false"}, Case{"'0' and 1", "true"},
    Case{"(0 / 0) and 1", "true"}, Case{"'false' or false", "true"}, Case{"not 0", "true"},
    Case{"not ''", "true"}, Case{"not null", "true"}, Case{"not 'false'", "false"},
    Case{"not (0 / 0)", "false"}, Case{"!!5", "true"}, Case{"1 && 0", "false"},
    Case{"0 || 2", "true"}, Case{"0 or 1 and 0", "false"}, Case{"1 or 0 and 0", "false"},
    Case{"not -0", "true"}, Case{"!0 == 1", "false"}, Case{"AND", "null"}));

// Literals and names, including what the reader leaves unread.
INSTANTIATE_TEST_SUITE_P(Literals, PrintedExpression, ::testing::Values(
    Case{"0x1F", "31"}, Case{"1e3", "1000"}, Case{".5", "0.5"}, Case{"08", "8"},
    Case{"1.2.3", "1.2"}, Case{"2x", "2"}, Case{".", "0"}, Case{"0x1p4", "16"},
    Case{"1e", "1"}, Case{"true(1)", "true"}, Case{"True", "true"}, Case{"False", "false"},
    Case{"TRUE", "null"}, Case{"null", "null"}, Case{"x.y", "null"}, Case{"'it''s'", "it"},
    Case{"\"it's\"", "it's"}, Case{"'say \"hi\"'", "say \"hi\""}, Case{"'a\\qb'", "aqb"},
    Case{"'a\\tb'", "a\tb"}, Case{"'a\\nb'", "a\nb"}, Case{"'a\\\\b'", "a\\b"},
    Case{"'a\\'b'", "a'b"}, Case{"'open", "open"}, Case{"'ends\\", "ends\\"},
    Case{"(1 + 2", "3"}, Case{"()", "null"}, Case{"(", "null"}, Case{"#", "null"},
    Case{"\"\"", ""}, Case{"$x", "null"}));

// The limit applies to the characters of one literal, not to the text a program may build.
TEST(StringLiteral, KeepsAtMost8191Characters) {
  std::string long_literal(9000, 'a');
  std::string printed = print_of(("'" + long_literal + "'").c_str());
  EXPECT_EQ(printed, std::string(8191, 'a') + "\n");
  std::string exact(8191, 'b');
  // At exactly 8191 characters the closing quote is still consumed, so the + after it is read and
  // the result grows to 8192 characters.
  EXPECT_EQ(print_of(("'" + exact + "' + 'c'").c_str()), exact + "c\n");
  // The cursor stays on the 8192nd character, so "+ 'c'" after it is never reached.
  std::string over(8192, 'd');
  EXPECT_EQ(print_of(("'" + over + "' + 'c'").c_str()), std::string(8191, 'd') + "\n");
}

// An underscore counts as a non-alphanumeric here, though names may begin with one.
TEST(WordOperators, MatchOnlyBeforeANonAlphanumeric) {
  using luvex::testing::run_program;
  // Read as "not _done", so not 0 gives true; the name not_done is never looked up.
  EXPECT_EQ(run_program("_done = 0\nprint not_done\n"), "true\n");
  EXPECT_EQ(run_program("x = 0\n_y = 1\nprint x or_y\n"), "true\n");
  // The letter after "not" or "or" keeps these names whole: 3 + 4 + 5 is 12.
  EXPECT_EQ(run_program("nothing = 3\nnotes = 4\norder = 5\nprint nothing + notes + order\n"),
            "12\n");
  // A parenthesis may follow the word directly: 1 and 0 is false.
  EXPECT_EQ(run_program("x = 1\nprint x and(0)\n"), "false\n");
}

// Nesting beyond the limit must neither crash nor stop the program, so the first two programs end
// with a print that has to run.
TEST(Nesting, DeepExpressionsAreHarmless) {
  using luvex::testing::run_program;
  std::string parens(100000, '(');
  // The overly deep expression gives null as a whole, even though a 1 stands at its center.
  EXPECT_EQ(run_program("print " + parens + "1\nprint 2\n"), "null\n2\n");
  // Nothing is asserted about the value of x here, just that the next line is reached.
  std::string minus(100000, '-');
  EXPECT_EQ(run_program("x = " + minus + "5\nprint 3\n"), "3\n");
  // A long chain is not deep nesting: 1 plus 200,000 further ones must be summed in full, so its
  // length may not count against the nesting limit.
  std::string sum = "1";
  for (int i = 0; i < 200000; ++i) sum += "+1";
  EXPECT_EQ(run_program("print " + sum + "\n"), "200001\n");
  // Nesting within the limit is read in full.
  EXPECT_EQ(run_program("print " + std::string(10000, '(') + "7" + std::string(10000, ')') + "\n"),
            "7\n");
}

}  // namespace
