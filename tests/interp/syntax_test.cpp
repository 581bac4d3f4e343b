// The front end the tools read programs through: the statement form of a line with the spans of
// its parts, where each name, call, argument and "+" of its expression stands, and the program's
// structure (blocks, the functions that register, imports). The spans are shown as the text they
// cover, so a span one byte off fails.
#include "interp/syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace luvex::syntax {
namespace {

std::string cut(std::string_view line, Span s) { return std::string(line.substr(s.from, s.to - s.from)); }

// The reading of a statement line, one part after another: "expr[TEXT]", "target[TEXT]", each
// name as "NAME@COLUMN", each call as "NAME@COLUMN(ARG|ARG)", with "+more" when text of a 33rd
// argument follows, each "+" as "+@COLUMN[LEFT|RIGHT]", each odd form as "KIND@COLUMN", and
// where the reading stopped.
std::string reading_of(std::string_view line) {
  Statement st = read_statement(line);
  std::string out = "form " + std::to_string(static_cast<int>(st.form)) + " at " +
                    std::to_string(st.start);
  if (st.form == Form::Assign) out += " target[" + cut(line, st.target) + "]";
  if (!st.has_expr) return out;
  out += " expr[" + cut(line, st.expr) + "]";
  ExprReading r = read_expression(line, st.expr.from, st.expr.to);
  for (const NameUse& n : r.names) out += " " + n.name + "@" + std::to_string(n.at);
  for (const CallUse& c : r.calls) {
    out += " " + c.name + "@" + std::to_string(c.at) + "(";
    for (std::size_t k = 0; k < c.args.size(); ++k) {
      if (k > 0) out += "|";
      out += cut(line, c.args[k]);
    }
    out += c.more_args ? ")+more" : ")";
  }
  for (const PlusUse& p : r.pluses) {
    out += " +@" + std::to_string(p.at) + "[" + cut(line, p.left) + "|" + cut(line, p.right) + "]";
  }
  static const char* kOdd[] = {"**", "//", "[", "{", "unclosed", "%text"};
  for (const OddForm& o : r.odd) out += std::string(" ") + kOdd[o.kind] + "@" + std::to_string(o.at);
  return out + " stop " + std::to_string(r.stop);
}

TEST(FrontEnd, StatementSpansAndExpressionParts) {
  std::string args33 = "print max(";
  for (int k = 0; k < 33; ++k) args33 += k ? ", 1" : "1";
  args33 += ")";
  struct Case {
    std::string line;
    std::string reading;
  } cases[] = {
      // Forms 5..11 are Print, Return, ReturnValue, If, While, Assign, Expression.
      {"x = min(a, 'b' + c, f(d))",
       "form 10 at 0 target[x] expr[ min(a, 'b' + c, f(d))] a@8 c@17 d@22 min@4(a|'b' + c|f(d)) "
       "f@20(d) +@15['b' |c] stop 25"},
      // A line led by a carriage return: the return is white space before the statement.
      {"\rlet  y =2", "form 10 at 1 target[y] expr[2] stop 10"},
      // "not_b" is the operator "not" before the name "_b".
      {"\t  if a and not_b:", "form 8 at 3 expr[a and not_b] a@6 _b@15 stop 17"},
      {"  while n < 3 :", "form 9 at 2 expr[n < 3 ] n@8 stop 14"},
      // "-" and a second "+": each "+" sees the whole chain to its left.
      {"print a - b + c + 1", "form 5 at 0 expr[a - b + c + 1] a@6 b@10 c@14 +@12[a - b |c ] "
                              "+@16[a - b + c |1] stop 19"},
      {"return", "form 6 at 0"},
      {"return f( )", "form 7 at 0 expr[f( )] f@7() stop 11"},
      // What the reader reads as something else, and where it stops.
      {"print 2 ** 3", "form 5 at 0 expr[2 ** 3] **@8 stop 12"},
      {"y = [1] // 2", "form 10 at 0 target[y] expr[ [1] // 2] [@4 stop 4"},
      {"print 'a%d' % n", "form 5 at 0 expr['a%d' % n] n@14 %text@12 stop 15"},
      {"print 'abc", "form 5 at 0 expr['abc] unclosed@6 stop 10"},
      {"print true(1) b", "form 5 at 0 expr[true(1) b] stop 10"},
      {"x == 1", "form 11 at 0 expr[x == 1] x@0 stop 6"},
      {"# note = 1", "form 1 at 0"},
      {"import music.scale", "form 3 at 0"},
      {args33, "form 5 at 0 expr[" + args33.substr(6) + "] max@6(1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|"
                                                         "1|1|1|1|1|1|1|1|1|1|1|1|1|1|1)+more stop 106"},
  };
  for (const Case& c : cases) EXPECT_EQ(reading_of(c.line), c.reading) << c.line;
}

TEST(FrontEnd, HeadersAndIndentation) {
  Header h = read_header("  def  scale ( a, , b ,):");
  EXPECT_TRUE(h.registers);
  EXPECT_EQ(h.name, "scale");
  EXPECT_EQ(h.name_at, 7u);
  // A piece that trimming empties is kept; nothing after the last comma is no piece.
  EXPECT_EQ(h.params, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_FALSE(read_header("def g:").registers);
  EXPECT_EQ(indent_width(" \t x"), 6);
  EXPECT_EQ(indent_width("\r  x"), 0);  // a carriage return ends the indentation
}

struct Program {
  std::vector<std::string> text;
  Outline o;
  explicit Program(std::vector<std::string> lines) : text(std::move(lines)) {
    std::vector<std::string_view> views(text.begin(), text.end());
    o = outline(views);
  }
};

TEST(FrontEnd, BlocksFunctionsAndImports) {
  Program p({
      "if 0:",                  // 0
      "  func f(a, b):",        // 1: registers, though the if's block never runs
      "    func inner():",      // 2: inside a body: registers nothing
      "      return 1",         // 3
      "      import music.scale",  // 4: an import inside a body
      "    return a",           // 5
      " x = 1",                 // 6: a width that matches no block is still the if's block
      "\tprint x",              // 7: a tab is 4 wide: deeper than " x = 1", still in the if
      "print f(1, 2)",          // 8
  });
  const Outline& o = p.o;
  EXPECT_EQ(o.block_end, (std::vector<std::size_t>{8, 6, 5, 4, 5, 6, 8, 8, 9}));
  EXPECT_EQ(o.parent, (std::vector<std::size_t>{Outline::kTop, 0, 1, 2, 2, 1, 0, 0, Outline::kTop}));
  ASSERT_EQ(o.functions.size(), 1u);
  EXPECT_EQ(o.functions[0].name, "f");
  EXPECT_EQ(o.functions[0].header, 1u);
  EXPECT_EQ(o.functions[0].name_at, 7u);
  EXPECT_EQ(o.functions[0].body_end, 6u);
  EXPECT_EQ(o.functions[0].params, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(o.imports.size(), 1u);
  EXPECT_EQ(o.imports[0].line, 4u);
  EXPECT_EQ(o.imports[0].module, "music.scale");
  EXPECT_EQ(o.imports[0].module_at, 13u);
  Outline with_files = o;
  resolve_imports(with_files, LUVEX_EXAMPLES_LIBS);
  EXPECT_EQ(with_files.imports[0].file, std::string(LUVEX_EXAMPLES_LIBS) + "/music/scale.lx");
  resolve_imports(with_files, "no/such/folder");
  EXPECT_EQ(with_files.imports[0].file, "");
}

TEST(FrontEnd, OnlyTheFirst128HeadersRegister) {
  std::vector<std::string> lines;
  for (int k = 0; k < 130; ++k) {
    lines.push_back("func f" + std::to_string(k) + "():");
    lines.push_back("  return " + std::to_string(k));
  }
  Program p(lines);
  EXPECT_EQ(p.o.functions.size(), 128u);
  EXPECT_EQ(p.o.dropped, (std::vector<std::size_t>{256, 258}));
}

}  // namespace
}  // namespace luvex::syntax
