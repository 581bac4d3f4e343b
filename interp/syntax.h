// The front end as the tools see it: the statement form of a line, its function header, its
// indentation, the blocks and the functions a program registers, and where each name, call,
// argument and "+" of an expression stands. It is the interpreter's own reader: parse_statement
// reads a line by read_statement, the loader registers functions by read_header and
// walk_headers, and read_expression runs the expression parser with a sink (parser.h). What a
// line means depends on its text alone, so a name this reading does not reach is never read
// when the line runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace luvex {
struct Runtime;
}

namespace luvex::syntax {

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

// Reads expression texts with the interpreter's parser; the names it interns stay with it.
class ExpressionReader {
 public:
  ExpressionReader();
  ~ExpressionReader();
  ExpressionReader(const ExpressionReader&) = delete;
  ExpressionReader& operator=(const ExpressionReader&) = delete;

  // Reads the expression text line[from, to) as the evaluator does.
  ExprReading read(std::string_view line, std::size_t from, std::size_t to,
                   const ReadBounds& bounds = ReadBounds{});

 private:
  std::unique_ptr<Runtime> rt_;
};

// One reading with a reader of its own.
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

// True when a trimmed line that is no comment, program header or import is a function header:
// "func " or "def " first, ":" last.
bool is_header(std::string_view trimmed);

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

// The name (letters, digits, "_" and ".") around byte `column` of a line, as [from, to).
void word_at(std::string_view line, std::size_t column, std::size_t& from, std::size_t& to);

// Each blank adds 1 and each tab 4; the walk stops at any other character.
int indent_width(std::string_view line);

// The end of each line's block, one past its last line: the first later line whose indentation
// is not deeper, or n.
template <class IndentOf>
std::vector<std::size_t> block_ends(std::size_t n, IndentOf indent_of) {
  std::vector<std::size_t> end(n, n);
  std::vector<std::size_t> open;
  for (std::size_t j = 0; j < n; ++j) {
    while (!open.empty() && indent_of(j) <= indent_of(open.back())) {
      end[open.back()] = j;
      open.pop_back();
    }
    open.push_back(j);
  }
  return end;
}

// The walk that registers functions: `try_register(a)` is asked of line a and says whether a
// function registered there; the lines of a registered function's body are never asked, so
// headers inside a body register nothing.
template <class TryRegister>
void walk_headers(const std::vector<std::size_t>& block_end, TryRegister try_register) {
  std::size_t a = 0;
  while (a < block_end.size()) a = try_register(a) ? block_end[a] : a + 1;
}

// A function as the loader registers it.
struct Function {
  std::string name;
  std::size_t header = 0;           // the header's line
  std::size_t name_at = 0;          // where the name stands in it
  std::vector<std::string> params;  // every piece of the parameter list, also those past the 24th
  std::size_t body_end = 0;         // one past the body's last line
};

// An import line: the module it names, where that name stands, and the library file it reaches.
struct Import {
  std::size_t line = 0;
  std::string module;
  std::size_t module_at = 0;
  std::string file;  // set by resolve_imports: the library file, or empty when there is none
};

// The structure of a program's lines as they are loaded: each line's form and indentation, the
// end of each line's block, the functions that register in the order they register (the lines
// of their bodies are the lines below the header up to body_end), the headers that register
// nothing because 128 functions already have, the innermost block header that holds each line,
// and the import lines.
struct Outline {
  std::vector<Statement> statements;
  std::vector<int> indent;
  std::vector<std::size_t> block_end;
  std::vector<std::size_t> parent;  // the line of the innermost if, while or header, or kTop
  std::vector<Function> functions;
  std::vector<std::size_t> dropped;  // headers past the 128th
  std::vector<Import> imports;

  static constexpr std::size_t kTop = static_cast<std::size_t>(-1);
};

Outline outline(const std::vector<std::string_view>& lines);

// Names the library file each import reaches below the library folder `dir`, as import expansion
// looks for it (prep/imports.h); an import whose file is not there gets none.
void resolve_imports(Outline& o, const std::string& dir);

}  // namespace luvex::syntax
