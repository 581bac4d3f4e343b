// Reading lines the way the interpreter does, without running them: which statement form a line
// is, which names and calls its expression reads, and where the reading stops. What a line means
// depends on its text alone, so this reading is exact: a name the walk does not reach is never
// read when the line runs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace luvex::lint {

// Offsets below are byte offsets into the line's text, leading white space included.

struct NameUse {
  std::string name;
  std::size_t at = 0;
};

struct Span {
  std::size_t from = 0;
  std::size_t to = 0;
};

struct CallUse {
  std::string name;
  std::size_t at = 0;
  std::vector<Span> args;  // the arguments that are evaluated, at most 32
  bool more_args = false;  // text of a 33rd argument follows, neither evaluated nor read
};

// A spot where the reading meets a form the language does not have.
struct OddForm {
  enum Kind {
    DoubleStar,
    DoubleSlash,
    ListLiteral,
    MapLiteral,
    Unclosed,    // a string literal that reaches the end of the text: at its opening quote
    FormatText,  // "%" right after a string literal: at the "%"
  } kind;
  std::size_t at = 0;
};

// One "+" with its two operands as written (the left one is all of the chain before it).
struct PlusUse {
  std::size_t at = 0;
  Span left;
  Span right;
};

struct ExprReading {
  std::vector<NameUse> names;
  std::vector<PlusUse> pluses;
  std::vector<CallUse> calls;  // in the order their names are read
  std::vector<OddForm> odd;
  std::size_t stop = 0;  // where the reading ended
};

// How much of a reading is kept: a line of millions of names keeps memory in proportion to its
// own length. With `distinct`, a name read again is not kept again.
struct ReadBounds {
  std::size_t names = static_cast<std::size_t>(-1);
  std::size_t calls = static_cast<std::size_t>(-1);
  std::size_t odd = static_cast<std::size_t>(-1);
  bool distinct = false;
};

// Reads the expression text line[from, to) as the evaluator does.
ExprReading read_expression(std::string_view line, std::size_t from, std::size_t to,
                            const ReadBounds& bounds = ReadBounds{});

enum class Form {
  Blank,
  Comment,
  ProgramHeader,
  Import,
  FuncDef,
  Print,
  Return,
  ReturnValue,
  If,
  While,
  Assign,
  Expression
};

struct Statement {
  Form form = Form::Blank;
  std::size_t start = 0;  // where the trimmed statement begins
  std::size_t body = 0;   // where the text after any "let " prefix begins
  Span expr;              // the expression the statement evaluates, if any
  Span target;            // Assign: the name, trimmed
  bool has_expr = false;
};

Statement read_statement(std::string_view line);

// True when the line opens a block that it runs or skips: an if, a while, a function definition.
bool opens_block(const Statement& st);

// A function header as the loader registers it.
struct Header {
  bool registers = false;  // false for "def g:" and other headers without "(" and ")"
  std::string name;
  std::size_t name_at = 0;
  std::vector<std::string> params;  // every piece, also those past the 24th
};

// Meaningful only for lines of Form::FuncDef.
Header read_header(std::string_view line);

// A name an expression can read: a letter or "_", then letters, digits, "_" and "."; not one of
// the literals true, True, false, False; not starting with "not" (read as the operator).
bool readable_name(std::string_view name);

int indent_width(std::string_view line);

}  // namespace luvex::lint
