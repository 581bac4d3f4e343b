// The statement forms and the expression grammar, walked over the text without evaluating it.
#include "lint/reader.h"

#include <cstdlib>

#include "common/text.h"
#include "interp/runtime.h"

namespace luvex::lint {
namespace {

// Splits a line into its statement form and byte spans, and walks an expression by recursive
// descent, recording names, calls and odd forms without computing values. read_statement finds the
// expression span, which read_expression can then take with the same line. The Walker's levels
// share one position that only moves forward; text that no level accepts raises no error, it just
// ends the walk. Positions inside the Walker count from the span's start, so base_ is added to
// each one that is recorded.
bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_name_char(unsigned char c) { return is_letter(c) || is_digit(c) || c == '_' || c == '.'; }

// One expression's reading. Each member function is one level of the evaluator's grammar.
class Walker {
 public:
  // Copies the span into a string of its own: strtod needs the terminating NUL, and it keeps the
  // walk from reading past `to`.
  Walker(std::string_view line, std::size_t from, std::size_t to, ExprReading& out)
      : text_(line.substr(from, to - from)), base_(from), out_(out) {}

  // A stop before the end of the span means unread text. Blanks skipped while looking for an
  // operator count as read, so "a b" stops at 2, not 1.
  void run() {
    expr();
    out_.stop = base_ + pos_;
  }

 private:
  // Gives 0 past the end, so looking ahead needs no bounds check.
  unsigned char at(std::size_t i) const {
    return i < text_.size() ? static_cast<unsigned char>(text_[i]) : 0;
  }
  void skip_blanks() {
    while (pos_ < text_.size() && is_space(at(pos_))) ++pos_;
  }
  // Consumes the token if it comes next. Leading blanks stay skipped even when it does not match.
  // A word token must not run on into a letter or digit, so "and" is not found in "android"; "_"
  // does not block it.
  bool peat(std::string_view token) {
    skip_blanks();
    if (std::string_view(text_).substr(pos_).substr(0, token.size()) != token) return false;
    if (is_letter(static_cast<unsigned char>(token[0]))) {
      unsigned char after = at(pos_ + token.size());
      if (is_letter(after) || is_digit(after)) return false;
    }
    pos_ += token.size();
    return true;
  }
  // Past the nesting limit the nested part reads as null and nothing is consumed.
  template <typename Level>
  void nested(Level level) {
    if (depth_ >= kMaxNesting) return;
    ++depth_;
    (this->*level)();
    --depth_;
  }

  // expr: cmp { ("and" | "&&" | "or" | "||") cmp }
  void expr() {
    // "and" and "or" share one level and group from the left. Both sides are walked, so names on
    // the right are recorded too.
    cmp();
    while (peat("and") || peat("&&") || peat("or") || peat("||")) cmp();
  }

  // cmp: add [("==" | "!=" | ">=" | "<=" | ">" | "<") add]
  void cmp() {
    add();
    // Two-character tokens come first, since ">" would otherwise match the start of ">=". Only one
    // comparison is taken: "a < b < c" stops at 6, the second "<".
    for (std::string_view token : {"==", "!=", ">=", "<=", ">", "<"}) {
      if (peat(token)) {
        add();
        return;
      }
    }
  }

  // add: mul { ("+" | "-") mul }
  void add() {
    mul();
    while (peat("+") || peat("-")) mul();
  }

  // mul: unary { ("*" | "/" | "%") unary }; "**" and "//" read a null between their halves.
  void mul() {
    unary();
    for (;;) {
      std::size_t op_at = 0;
      char op = 0;
      // Blanks are skipped before op_at is taken, so that it marks the operator itself.
      skip_blanks();
      op_at = pos_;
      if (peat("*"))
        op = '*';
      else if (peat("/"))
        op = '/';
      else if (peat("%"))
        op = '%';
      else
        break;
      // In "2 ** 3" the first "*" is taken at 2 and the next byte is "*" again, so DoubleStar is
      // recorded at 2. The unary() below then consumes nothing, and the next round takes the
      // second "*" and reads 3.
      if (op != '%' && at(pos_) == static_cast<unsigned char>(op)) {
        out_.odd.push_back(
            OddForm{op == '*' ? OddForm::DoubleStar : OddForm::DoubleSlash, base_ + op_at});
      }
      unary();
    }
  }

  // unary: "-" unary | "not" unary | "!" unary | primary
  void unary() {
    if (peat("-") || peat("not") || peat("!")) {
      // Each prefix operator uses a nesting level, so a long run such as "----x" counts toward
      // kMaxNesting as parentheses do.
      nested(&Walker::unary);
      return;
    }
    primary();
  }

  // primary: "(" expr [")"] | string | number | name | call
  void primary() {
    skip_blanks();
    if (peat("(")) {
      nested(&Walker::expr);
      // The result is ignored: a missing ")" is accepted.
      peat(")");
      return;
    }
    if (pos_ >= text_.size()) return;
    unsigned char c = at(pos_);
    if (c == '\'' || c == '"') return string_literal(c);
    if (is_digit(c) || c == '.') return number_literal();
    if (is_letter(c) || c == '_') return name_or_call();
    // The bracket is recorded but not consumed, so the span "[1, 2]" stops at 0 and its elements
    // are not read.
    if (c == '[') out_.odd.push_back(OddForm{OddForm::ListLiteral, base_ + pos_});
    if (c == '{') out_.odd.push_back(OddForm{OddForm::MapLiteral, base_ + pos_});
  }

  void string_literal(unsigned char quote) {
    ++pos_;
    std::size_t stored = 0;
    while (pos_ < text_.size()) {
      if (at(pos_) == quote) {
        ++pos_;
        return;
      }
      // The quote test comes first, so a literal of exactly kMaxLiteralChars still closes. A
      // longer one ends here, and its remaining text goes back to the enclosing levels.
      if (stored == kMaxLiteralChars) return;
      // An escaped pair counts as one stored character, and an escaped quote does not end the
      // literal.
      if (at(pos_) == '\\' && pos_ + 1 < text_.size()) ++pos_;
      ++pos_;
      ++stored;
    }
  }

  void number_literal() {
    const char* start = text_.c_str() + pos_;
    char* end = nullptr;
    std::strtod(start, &end);
    // strtod decides the extent, so "1e3" is one number. For a lone "." it converts nothing and
    // the position stays put.
    pos_ += static_cast<std::size_t>(end - start);
  }

  void name_or_call() {
    std::size_t start = pos_;
    while (pos_ < text_.size() && is_name_char(at(pos_))) ++pos_;
    std::string name = text_.substr(start, pos_ - start);
    // Tested before the "(", so a literal is recorded neither as a name nor as a call.
    if (name == "true" || name == "True" || name == "false" || name == "False") return;
    skip_blanks();
    if (peat("(")) return call(std::move(name), base_ + start);
    out_.names.push_back(NameUse{std::move(name), base_ + start});
  }

  // The arguments: at most 32 are read; a 33rd argument's text is left to the enclosing levels.
  void call(std::string name, std::size_t name_at) {
    // An index, not a reference: nested calls append to the same vector and may move its elements.
    // In f(g(x)), f gets 0 and g gets 1.
    std::size_t index = out_.calls.size();
    out_.calls.push_back(CallUse{std::move(name), name_at, {}, false});
    if (peat(")")) return;
    std::size_t count = 0;
    for (;;) {
      if (count < kMaxCallArgs) {
        skip_blanks();
        std::size_t from = pos_;
        nested(&Walker::expr);
        // The span may include trailing blanks: in "f(a , b)" the first argument is [2, 4). An
        // empty argument gives an empty span and still counts.
        out_.calls[index].args.push_back(Span{base_ + from, base_ + pos_});
        ++count;
      } else {
        skip_blanks();
        if (pos_ < text_.size() && at(pos_) != ')' && at(pos_) != ',') {
          out_.calls[index].more_args = true;
        }
      }
      if (peat(")")) break;
      if (!peat(",")) break;
    }
  }

  std::string text_;
  std::size_t base_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  ExprReading& out_;
};

bool prefix(std::string_view s, std::string_view p) { return s.starts_with(p); }

}  // namespace

ExprReading read_expression(std::string_view line, std::size_t from, std::size_t to) {
  ExprReading out;
  Walker(line, from, to, out).run();
  return out;
}

int indent_width(std::string_view line) {
  int width = 0;
  for (char ch : line) {
    if (ch == ' ')
      width += 1;
    else if (ch == '\t')
      width += 4;
    else
      break;
  }
  return width;
}

// The order of the tests decides the form. Comments, headers and imports are recognized only
// before "let " is removed, the others also after it, so "let print x" is a Print.
Statement read_statement(std::string_view line) {
  Statement st;
  std::string_view t = trim_left(line);
  st.start = line.size() - t.size();
  std::string_view s = trim(line);
  std::size_t end = st.start + s.size();
  st.body = st.start;
  auto with_expr = [&](Form form, std::size_t from, std::size_t to) {
    st.form = form;
    st.expr = Span{from, to};
    st.has_expr = true;
    return st;
  };
  if (s.empty()) return st;
  if (s[0] == '#') return st.form = Form::Comment, st;
  if (prefix(s, "program ")) return st.form = Form::ProgramHeader, st;
  if (prefix(s, "import ")) return st.form = Form::Import, st;
  if ((prefix(s, "func ") || prefix(s, "def ")) && s.back() == ':')
    return st.form = Form::FuncDef, st;
  if (prefix(s, "let ")) {
    std::string_view rest = trim_left(s.substr(4));
    // `rest` ends where the statement ends, so its start follows from its length: "  let x = 1"
    // has end 11 and a rest of 5 bytes, giving body 6.
    st.body = end - rest.size();
    s = rest;
  }
  std::size_t b = st.body;
  if (prefix(s, "print ")) return with_expr(Form::Print, b + 6, end);
  if (s == "return") return st.form = Form::Return, st;
  if (prefix(s, "return ")) return with_expr(Form::ReturnValue, b + 7, end);
  // Without the final ":" the line falls through to the assignment and expression tests.
  if (prefix(s, "if ") && !s.empty() && s.back() == ':') return with_expr(Form::If, b + 3, end - 1);
  if (prefix(s, "while ") && !s.empty() && s.back() == ':') {
    return with_expr(Form::While, b + 6, end - 1);
  }
  std::size_t eq = s.find('=');
  // Only the first "=" is examined, and it must not belong to "==", "<=", ">=" or "!=". "x = a ==
  // b" assigns to x, while "a == b" is an expression. "x =" is an assignment with an empty
  // expression.
  if (eq != std::string_view::npos && (eq + 1 >= s.size() || s[eq + 1] != '=')) {
    char before = eq == 0 ? 0 : s[eq - 1];
    if (before != '=' && before != '<' && before != '>' && before != '!') {
      std::string_view name = s.substr(0, eq);
      std::string_view trimmed = trim_left(name);
      std::size_t name_from = b + (name.size() - trimmed.size());
      st.target = Span{name_from, name_from + trim(trimmed).size()};
      return with_expr(Form::Assign, b + eq + 1, end);
    }
  }
  return with_expr(Form::Expression, b, end);
}

bool opens_block(const Statement& st) {
  return st.form == Form::If || st.form == Form::While || st.form == Form::FuncDef;
}

Header read_header(std::string_view line) {
  Header h;
  std::string_view t = trim_left(line);
  std::size_t start = line.size() - t.size();
  std::string_view s = trim(line);
  std::size_t blank = s.find(' ');
  std::size_t open = s.find('(', blank);
  if (open == std::string_view::npos) return h;
  std::size_t close = s.find(')', open);
  if (close == std::string_view::npos) return h;
  h.registers = true;
  std::string_view raw = s.substr(blank + 1, open - blank - 1);
  std::string_view name = trim(raw);
  h.name = std::string(name);
  // The pointer difference counts the blanks trimmed before the name: in "def  add(a, b):" it is
  // 1, so name_at is 0 + 3 + 1 + 1 = 5.
  h.name_at = start + blank + 1 + (trim_left(raw).data() - raw.data());
  std::string_view params = s.substr(open + 1, close - open - 1);
  std::size_t pos = 0;
  while (pos <= params.size()) {
    std::size_t comma = params.find(',', pos);
    if (comma == std::string_view::npos) comma = params.size();
    // Empty pieces are dropped but blank ones are kept as empty names: "(a,,b)" gives two
    // parameters, "(a, ,b)" three.
    if (comma > pos) h.params.emplace_back(trim(params.substr(pos, comma - pos)));
    pos = comma + 1;
  }
  return h;
}

bool readable_name(std::string_view name) {
  if (name.empty() || !(is_letter(static_cast<unsigned char>(name[0])) || name[0] == '_')) {
    return false;
  }
  for (char c : name) {
    if (!is_name_char(static_cast<unsigned char>(c))) return false;
  }
  if (name == "true" || name == "True" || name == "false" || name == "False") return false;
  // "not_x" reads as the operator "not" applied to "_x".
  if (name.starts_with("not") &&
      (name.size() == 3 || !(is_letter(static_cast<unsigned char>(name[3])) ||
                             is_digit(static_cast<unsigned char>(name[3]))))) {
    // "not" alone is rejected too, while "note" and "not1" pass.
    return false;
  }
  return true;
}

}  // namespace luvex::lint
