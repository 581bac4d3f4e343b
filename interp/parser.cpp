// Statement recognition and the expression reader: the text of a line becomes a statement record.
#include "interp/parser.h"

#include <cstdlib>

#include "interp/builtins.h"
#include "interp/numeric.h"

namespace luvex {
namespace {

bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_name_char(unsigned char c) { return is_letter(c) || is_digit(c) || c == '_' || c == '.'; }

// The reading state of one expression: its text (NUL-terminated, for strtod), the offset of the
// next unread byte, and how deeply the reader is nested.
struct Cursor {
  const std::string& text;
  std::size_t pos = 0;
  Runtime& rt;
  int depth = 0;

  unsigned char at(std::size_t i) const {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
  }
  unsigned char peek() const { return at(pos); }
};

Expr parse_expr(Cursor& c);

void skip_blanks(Cursor& c) {
  while (c.pos < c.text.size() && is_space(c.peek())) ++c.pos;
}

// peat: skip blanks (they stay consumed), then take `token` if it stands at the cursor. A word
// token is not taken when a letter or digit follows it, so "not" matches in "not_done" but not
// in "nothing".
bool peat(Cursor& c, std::string_view token) {
  skip_blanks(c);
  if (std::string_view(c.text).substr(c.pos).substr(0, token.size()) != token) return false;
  if (is_letter(static_cast<unsigned char>(token[0]))) {
    unsigned char after = c.at(c.pos + token.size());
    if (is_letter(after) || is_digit(after)) return false;
  }
  c.pos += token.size();
  return true;
}

Expr constant(Value v) {
  Expr e;
  e.kind = ExprKind::Const;
  e.may_be_string = v.is_str();
  e.number = vnumof(v);
  e.truth = truth_of(v);
  e.constant = std::move(v);
  return e;
}

Expr null_operand() { return constant(Value::null()); }

// Reads a nested operand one level deeper; past the nesting limit the nested part is null and
// nothing is consumed.
template <typename Reader>
Expr nested(Cursor& c, Reader read) {
  if (c.depth >= kMaxNesting) return null_operand();
  ++c.depth;
  Expr e = read(c);
  --c.depth;
  return e;
}

Expr make_unary(ExprKind kind, Expr operand) {
  Expr e;
  e.kind = kind;
  e.may_be_string = false;
  e.operands.push_back(std::move(operand));
  return e;
}

// Adds `op right` to the chain whose first operand is `left`, making the chain on first use. A
// left operand that is already a chain of the same level (a parenthesised one) is extended in
// place: both levels group from the left, so "(a - b) + c" and "a - b + c" are the same fold.
void extend_chain(Expr& left, ExprKind kind, Op op, Expr right) {
  if (left.kind != kind) {
    Expr chain;
    chain.kind = kind;
    chain.operands.push_back(std::move(left));
    left = std::move(chain);
  }
  right.link = op;
  left.operands.push_back(std::move(right));
}

// A chain yields a string only at the "+" level, and only when an operand can be a string.
void settle_chain_type(Expr& e, ExprKind kind) {
  if (e.kind != kind) return;
  e.operands.shrink_to_fit();
  e.may_be_string = false;
  if (kind != ExprKind::AddChain) return;
  for (const Expr& operand : e.operands) e.may_be_string |= operand.may_be_string;
}

// string literal: the opening quote byte closes it; backslash escapes n, t and any other byte;
// at most 8,191 characters are stored, and an unterminated literal takes the rest of the text.
Expr string_literal(Cursor& c) {
  unsigned char quote = c.peek();
  ++c.pos;
  std::string stored;
  for (;;) {
    if (c.pos < c.text.size() && c.peek() == quote) {
      ++c.pos;
      break;
    }
    if (c.pos >= c.text.size()) break;
    if (stored.size() >= kMaxLiteralChars) break;
    unsigned char ch = c.peek();
    if (ch == '\\' && c.pos + 1 < c.text.size()) {
      unsigned char escaped = c.at(c.pos + 1);
      stored += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : static_cast<char>(escaped);
      c.pos += 2;
    } else {
      stored += static_cast<char>(ch);
      ++c.pos;
    }
  }
  return constant(Value::string(std::move(stored)));
}

// number literal: strtod at the cursor; a "." that starts no number gives 0 and moves nothing.
Expr number_literal(Cursor& c) {
  const char* start = c.text.c_str() + c.pos;
  char* end = nullptr;
  double n = std::strtod(start, &end);
  c.pos += static_cast<std::size_t>(end - start);
  return constant(Value::number(n));
}

Callee resolve_callee(Runtime& rt, std::string_view name, std::size_t nargs) {
  Callee callee;
  const Builtin* row = find_builtin(name);
  if (row != nullptr && nargs >= row->min_args) {
    callee.builtin = row;
    return callee;
  }
  for (std::size_t i = 0; i < rt.funcs.size(); ++i) {
    if (rt.funcs[i].name == name) {
      callee.func = static_cast<int>(i);
      break;
    }
  }
  return callee;
}

// argument list: up to 32 expressions separated by ","; an empty argument is null and counts;
// after the 32nd argument only bare commas and a closing ")" are consumed. A missing ")" or ","
// ends the list where it stands.
Expr call(Cursor& c, std::string_view name) {
  Expr e;
  e.kind = ExprKind::Call;
  if (!peat(c, ")")) {
    for (;;) {
      if (e.operands.size() < kMaxCallArgs) e.operands.push_back(nested(c, parse_expr));
      if (peat(c, ")")) break;
      if (!peat(c, ",")) break;
    }
  }
  e.callee = resolve_callee(c.rt, name, e.operands.size());
  if (c.rt.trace) e.name_id = c.rt.intern(name);
  e.may_be_string = e.callee.builtin == nullptr || e.callee.builtin->result == Kind::Str;
  return e;
}

// name: a letter or "_", then letters, digits, "_" and "."; true/True/false/False are literals
// (nothing after them is read); a name followed by "(" is a call; any other name reads a variable.
Expr name_or_call(Cursor& c) {
  std::size_t start = c.pos;
  while (c.pos < c.text.size() && is_name_char(c.peek())) ++c.pos;
  std::string_view name = std::string_view(c.text).substr(start, c.pos - start);
  if (name == "true" || name == "True") return constant(Value::boolean(true));
  if (name == "false" || name == "False") return constant(Value::boolean(false));
  skip_blanks(c);
  if (peat(c, "(")) return call(c, name);
  Expr e;
  e.kind = ExprKind::Var;
  e.name_id = c.rt.intern(name);
  return e;
}

// primary: "(" expr [")"] | string | number | name | call; anything else is null and consumes
// nothing.
Expr primary(Cursor& c) {
  skip_blanks(c);
  if (peat(c, "(")) {
    Expr inner = nested(c, parse_expr);
    peat(c, ")");
    return inner;
  }
  unsigned char ch = c.peek();
  if (c.pos >= c.text.size()) return null_operand();
  if (ch == '\'' || ch == '"') return string_literal(c);
  if (is_digit(ch) || ch == '.') return number_literal(c);
  if (is_letter(ch) || ch == '_') return name_or_call(c);
  return null_operand();
}

Expr unary(Cursor& c);

Expr prefixed(Cursor& c, ExprKind kind) { return make_unary(kind, nested(c, unary)); }

// unary: "-" unary | "not" unary | "!" unary | primary
Expr unary(Cursor& c) {
  if (peat(c, "-")) return prefixed(c, ExprKind::Negate);
  if (peat(c, "not")) return prefixed(c, ExprKind::Not);
  if (peat(c, "!")) return prefixed(c, ExprKind::Not);
  return primary(c);
}

// mul: unary { ("*" | "/" | "%") unary }
Expr mul(Cursor& c) {
  Expr left = unary(c);
  for (;;) {
    Op op;
    if (peat(c, "*")) op = Op::Mul;
    else if (peat(c, "/")) op = Op::Div;
    else if (peat(c, "%")) op = Op::Mod;
    else break;
    extend_chain(left, ExprKind::MulChain, op, unary(c));
  }
  settle_chain_type(left, ExprKind::MulChain);
  return left;
}

// add: mul { ("+" | "-") mul }
Expr add(Cursor& c) {
  Expr left = mul(c);
  for (;;) {
    Op op;
    if (peat(c, "+")) op = Op::Add;
    else if (peat(c, "-")) op = Op::Sub;
    else break;
    extend_chain(left, ExprKind::AddChain, op, mul(c));
  }
  settle_chain_type(left, ExprKind::AddChain);
  return left;
}

// cmp: add [("==" | "!=" | ">=" | "<=" | ">" | "<") add] -- at most one comparison
Expr cmp(Cursor& c) {
  Expr left = add(c);
  static constexpr std::pair<std::string_view, Op> kComparisons[] = {
      {"==", Op::Eq}, {"!=", Op::Ne}, {">=", Op::Ge}, {"<=", Op::Le}, {">", Op::Gt}, {"<", Op::Lt}};
  for (const auto& [token, op] : kComparisons) {
    if (!peat(c, token)) continue;
    Expr e;
    e.kind = ExprKind::Compare;
    e.op = op;
    e.may_be_string = false;
    e.operands.push_back(std::move(left));
    e.operands.push_back(add(c));
    return e;
  }
  return left;
}

// expr: cmp { ("and" | "&&" | "or" | "||") cmp } -- one level, grouping from the left
Expr parse_expr(Cursor& c) {
  Expr left = cmp(c);
  for (;;) {
    Op op;
    if (peat(c, "and")) op = Op::And;
    else if (peat(c, "&&")) op = Op::And;
    else if (peat(c, "or")) op = Op::Or;
    else if (peat(c, "||")) op = Op::Or;
    else break;
    extend_chain(left, ExprKind::LogicChain, op, cmp(c));
  }
  settle_chain_type(left, ExprKind::LogicChain);
  return left;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool ends_with_colon(std::string_view s) { return !s.empty() && s.back() == ':'; }

// The first "=" is an assignment sign unless it belongs to "==", "!=", "<=" or ">=".
std::size_t assignment_sign(std::string_view s) {
  std::size_t p = s.find('=');
  if (p == std::string_view::npos) return p;
  if (p + 1 < s.size() && s[p + 1] == '=') return std::string_view::npos;
  if (p > 0) {
    char before = s[p - 1];
    if (before == '=' || before == '<' || before == '>' || before == '!') {
      return std::string_view::npos;
    }
  }
  return p;
}

Stmt with_expr(Runtime& rt, StmtKind kind, std::string_view text) {
  Stmt st;
  st.kind = kind;
  st.expr = parse_expression(rt, text);
  return st;
}

// The forms that may follow "let": print, return, if, while, assignment, expression.
Stmt parse_simple(Runtime& rt, std::string_view s) {
  if (starts_with(s, "print ")) return with_expr(rt, StmtKind::Print, s.substr(6));
  if (s == "return") return Stmt{StmtKind::Return, -1, Expr{}};
  if (starts_with(s, "return ")) return with_expr(rt, StmtKind::ReturnValue, s.substr(7));
  if (starts_with(s, "if ") && ends_with_colon(s)) {
    return with_expr(rt, StmtKind::If, s.substr(3, s.size() - 4));
  }
  if (starts_with(s, "while ") && ends_with_colon(s)) {
    return with_expr(rt, StmtKind::While, s.substr(6, s.size() - 7));
  }
  std::size_t p = assignment_sign(s);
  if (p != std::string_view::npos) {
    Stmt st = with_expr(rt, StmtKind::Assign, s.substr(p + 1));
    st.name_id = rt.intern(trim(s.substr(0, p)));
    return st;
  }
  return with_expr(rt, StmtKind::Eval, s);
}

}  // namespace

Expr parse_expression(Runtime& rt, std::string_view text) {
  std::string owned(text);
  Cursor c{owned, 0, rt, 0};
  Expr e = parse_expr(c);
  if (rt.compile_arithmetic) compile_arithmetic(e);
  return e;
}

Stmt parse_statement(Runtime& rt, std::string_view line_text) {
  std::string_view s = trim(line_text);
  if (s.empty() || s[0] == '#' || starts_with(s, "program ") || starts_with(s, "import ")) {
    return Stmt{};
  }
  if ((starts_with(s, "func ") || starts_with(s, "def ")) && ends_with_colon(s)) {
    return Stmt{StmtKind::SkipBlock, -1, Expr{}};
  }
  if (starts_with(s, "let ")) {
    return parse_simple(rt, trim_left(s.substr(4)));
  }
  return parse_simple(rt, s);
}

}  // namespace luvex
