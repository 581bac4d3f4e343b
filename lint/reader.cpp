// The statement forms and the expression grammar, walked over the text without evaluating it.
#include "lint/reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <unordered_set>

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

// One expression's reading, the evaluator's grammar walked with a stack of its own: each frame is
// one level of the grammar at one point of its rule, so nesting costs heap, never machine stack.
class Walker {
 public:
  Walker(std::string_view line, std::size_t from, std::size_t to, const ReadBounds& bounds,
         ExprReading& out)
      : text_(line.substr(from, to - from)), base_(from), bounds_(bounds), out_(out) {}

  void run() {
    push(Level::Expr);
    while (!stack_.empty()) step();
    out_.stop = base_ + pos_;
  }

 private:
  enum class Level : std::uint8_t { Expr, Cmp, Add, Mul, Unary, Primary, Call };
  struct Frame {
    Level level;
    int state = 0;
    bool nested = false;    // this frame counts toward the nesting depth
    std::size_t from = 0;   // Call: where the argument being read begins
    std::size_t count = 0;  // Call: arguments read
    std::size_t call = 0;   // Call: index in open_
  };

  unsigned char at(std::size_t i) const {
    return i < text_.size() ? static_cast<unsigned char>(text_[i]) : 0;
  }
  void skip_blanks() {
    while (pos_ < text_.size() && is_space(at(pos_))) ++pos_;
  }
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
  void push(Level level, bool nested = false) { stack_.push_back(Frame{level, 0, nested}); }
  // Past the nesting limit the nested part reads as null and nothing is consumed.
  void nested(Level level) {
    if (depth_ >= kMaxNesting) return;
    ++depth_;
    push(level, true);
  }
  void pop() {
    if (stack_.back().nested) --depth_;
    stack_.pop_back();
  }

  void step() {
    Frame& f = stack_.back();
    switch (f.level) {
      // expr: cmp { ("and" | "&&" | "or" | "||") cmp }
      case Level::Expr:
        if (f.state == 0 || peat("and") || peat("&&") || peat("or") || peat("||")) {
          f.state = 1;
          return push(Level::Cmp);
        }
        return pop();
      // cmp: add [("==" | "!=" | ">=" | "<=" | ">" | "<") add]
      case Level::Cmp:
        if (f.state == 0) {
          f.state = 1;
          return push(Level::Add);
        }
        if (f.state == 1) {
          for (std::string_view token : {"==", "!=", ">=", "<=", ">", "<"}) {
            if (peat(token)) {
              f.state = 2;
              return push(Level::Add);
            }
          }
        }
        return pop();
      // add: mul { ("+" | "-") mul }
      case Level::Add: {
        if (f.state == 0) {
          skip_blanks();
          f.from = pos_;
          f.state = 1;
          return push(Level::Mul);
        }
        if (f.state == 2 && out_.pluses.size() < bounds_.odd) {
          out_.pluses.push_back(PlusUse{base_ + f.count, Span{base_ + f.from, base_ + f.count},
                                        Span{base_ + f.call, base_ + pos_}});
        }
        f.state = 1;
        skip_blanks();
        std::size_t op_at = pos_;
        if (peat("+")) {
          skip_blanks();
          f.count = op_at;
          f.call = pos_;
          f.state = 2;
          return push(Level::Mul);
        }
        if (peat("-")) return push(Level::Mul);
        return pop();
      }
      // mul: unary { ("*" | "/" | "%") unary }; "**" and "//" read a null between their halves.
      case Level::Mul: {
        if (f.state == 0) {
          f.state = 1;
          return push(Level::Unary);
        }
        skip_blanks();
        std::size_t op_at = pos_;
        std::size_t back = op_at;
        while (back > 0 && is_space(at(back - 1))) --back;
        bool after_text = back == string_end_;
        char op = peat("*") ? '*' : peat("/") ? '/' : peat("%") ? '%' : 0;
        if (op == 0) return pop();
        if (op == '%' && after_text) odd(OddForm{OddForm::FormatText, base_ + op_at});
        if (op != '%' && at(pos_) == static_cast<unsigned char>(op)) {
          odd(OddForm{op == '*' ? OddForm::DoubleStar : OddForm::DoubleSlash, base_ + op_at});
        }
        return push(Level::Unary);
      }
      // unary: "-" unary | "not" unary | "!" unary | primary
      case Level::Unary:
        if (f.state != 0) return pop();
        f.state = 1;
        if (peat("-") || peat("not") || peat("!")) return nested(Level::Unary);
        return push(Level::Primary);
      // primary: "(" expr [")"] | string | number | name | call
      case Level::Primary:
        if (f.state == 1) {
          peat(")");
          return pop();
        }
        return primary(f);
      case Level::Call:
        return call_step(f);
    }
  }

  void primary(Frame& f) {
    skip_blanks();
    if (peat("(")) {
      f.state = 1;
      return nested(Level::Expr);
    }
    if (pos_ < text_.size()) {
      unsigned char c = at(pos_);
      if (c == '\'' || c == '"') {
        string_literal(c);
      } else if (is_digit(c) || c == '.') {
        number_literal();
      } else if (is_letter(c) || c == '_') {
        std::size_t start = pos_;
        while (pos_ < text_.size() && is_name_char(at(pos_))) ++pos_;
        std::string_view name = std::string_view(text_).substr(start, pos_ - start);
        if (name != "true" && name != "True" && name != "false" && name != "False") {
          skip_blanks();
          if (peat("(")) {
            // The call's frame takes the place of this primary's.
            std::size_t index = open_.size();
            open_.push_back(CallUse{std::string(name), base_ + start, {}, false});
            f.level = Level::Call;
            f.state = 0;
            f.call = index;
            return;
          }
          name_use(name, base_ + start);
        }
      } else if (c == '[') {
        odd(OddForm{OddForm::ListLiteral, base_ + pos_});
      } else if (c == '{') {
        odd(OddForm{OddForm::MapLiteral, base_ + pos_});
      }
    }
    pop();
  }

  // The arguments: at most 32 are read; a 33rd argument's text is left to the enclosing levels.
  void call_step(Frame& f) {
    CallUse& call = open_[f.call];
    switch (f.state) {
      case 0:
        if (peat(")")) return end_call();
        f.state = 1;
        [[fallthrough]];
      case 1:
        if (f.count < kMaxCallArgs) {
          skip_blanks();
          f.from = pos_;
          f.state = 2;
          return nested(Level::Expr);
        }
        skip_blanks();
        if (pos_ < text_.size() && at(pos_) != ')' && at(pos_) != ',') call.more_args = true;
        break;
      case 2:
        call.args.push_back(Span{base_ + f.from, base_ + pos_});
        ++f.count;
        break;
    }
    if (peat(")") || !peat(",")) return end_call();
    f.state = 1;
  }

  void end_call() {
    if (out_.calls.size() < bounds_.calls) out_.calls.push_back(std::move(open_.back()));
    open_.pop_back();
    pop();
  }

  void name_use(std::string_view name, std::size_t at) {
    if (out_.names.size() >= bounds_.names) return;
    if (bounds_.distinct) {
      // Few names: a look along them; many: a set, filled once it is worth it.
      if (out_.names.size() < 16) {
        for (const NameUse& use : out_.names) {
          if (use.name == name) return;
        }
      } else {
        if (seen_.empty()) {
          for (const NameUse& use : out_.names) seen_.insert(use.name);
        }
        if (!seen_.insert(std::string(name)).second) return;
      }
    }
    out_.names.push_back(NameUse{std::string(name), at});
  }

  void odd(OddForm form) {
    if (out_.odd.size() < bounds_.odd) out_.odd.push_back(form);
  }

  void string_literal(unsigned char quote) {
    std::size_t open = pos_;
    ++pos_;
    std::size_t stored = 0;
    while (pos_ < text_.size()) {
      if (at(pos_) == quote) {
        ++pos_;
        string_end_ = pos_;
        return;
      }
      if (stored == kMaxLiteralChars) return;
      if (at(pos_) == '\\' && pos_ + 1 < text_.size()) ++pos_;
      ++pos_;
      ++stored;
    }
    odd(OddForm{OddForm::Unclosed, base_ + open});
  }

  void number_literal() {
    const char* start = text_.c_str() + pos_;
    char* end = nullptr;
    std::strtod(start, &end);
    // strtod decides the extent, so "1e3" is one number. For a lone "." it converts nothing and
    // the position stays put.
    pos_ += static_cast<std::size_t>(end - start);
  }

  std::string text_;
  std::size_t base_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  const ReadBounds& bounds_;
  ExprReading& out_;
  std::size_t string_end_ = static_cast<std::size_t>(-1);  // just after the last closing quote
  std::vector<Frame> stack_;
  std::vector<CallUse> open_;  // the calls whose argument lists are being read
  std::unordered_set<std::string> seen_;
};

bool prefix(std::string_view s, std::string_view p) { return s.starts_with(p); }

}  // namespace

ExprReading read_expression(std::string_view line, std::size_t from, std::size_t to,
                            const ReadBounds& bounds) {
  ExprReading out;
  Walker(line, from, to, bounds, out).run();
  // Calls are kept as their lists end; in the order their names are read, as documented.
  auto by_name = [](const CallUse& a, const CallUse& b) { return a.at < b.at; };
  if (!std::is_sorted(out.calls.begin(), out.calls.end(), by_name)) {
    std::stable_sort(out.calls.begin(), out.calls.end(), by_name);
  }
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
