// Statement recognition and the expression reader: the text of a line becomes a statement record.
#include "interp/parser.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>

#include "common/number_text.h"
#include "interp/builtins.h"
#include "interp/ops.h"
#include "interp/syntax.h"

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
  ParseSink* sink = nullptr;  // told what is read, for the tools; a run has none
  std::size_t string_end = std::string::npos;  // just after the last closing quote, with a sink

  unsigned char at(std::size_t i) const {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
  }
  unsigned char peek() const { return at(pos); }
  // Where the next token starts: the cursor past blanks, which stay unread.
  std::size_t next_token() const {
    std::size_t p = pos;
    while (p < text.size() && is_space(at(p))) ++p;
    return p;
  }
};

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
  e.constant = std::move(v);
  return e;
}

Expr null_operand() { return constant(Value::null()); }

Arith arith_of(Op op) {
  switch (op) {
    case Op::Sub: return Arith::Sub;
    case Op::Mul: return Arith::Mul;
    case Op::Div: return Arith::Div;
    case Op::Mod: return Arith::Mod;
    default: return Arith::Add;
  }
}

Expr make_unary(ExprKind kind, Expr operand) {
  Expr e;
  e.kind = kind;
  e.may_be_string = false;
  e.operands.push_back(std::move(operand));
  return e;
}

// A chain packs its operands from this one on, where they are variables and numbers, in runs of
// at most kRunItems operands, so that no run's growth ever holds two large copies at once.
constexpr std::size_t kPackFrom = 64;
constexpr std::size_t kRunItems = 1 << 16;

bool is_plain_leaf(const Expr& e) {
  if (e.kind == ExprKind::Var) return static_cast<std::uint32_t>(e.name_id) <= PackedOperands::kMaxIndex;
  return e.kind == ExprKind::Const;
}

// A variable or a constant, or one under a single prefix "-" or "not".
bool is_packable_leaf(const Expr& e) {
  if (e.kind == ExprKind::Negate || e.kind == ExprKind::Not) return is_plain_leaf(e.operands[0]);
  return is_plain_leaf(e);
}

// One leaf operand, with the operator before it, as a packed item; a number or a constant
// repeated ("x + 1 + x + 1 ...") is stored once.
std::uint32_t packed_leaf(PackedOperands& packed, Op op, const Expr& operand) {
  std::uint32_t item = static_cast<std::uint32_t>(opcode_of(op)) << PackedOperands::kOpShift;
  const Expr* leaf = &operand;
  if (operand.kind == ExprKind::Negate || operand.kind == ExprKind::Not) {
    item |= operand.kind == ExprKind::Negate ? PackedOperands::kNegate : PackedOperands::kNot;
    leaf = &operand.operands[0];
  }
  if (leaf->kind == ExprKind::Var) return item | static_cast<std::uint32_t>(leaf->name_id);
  if (leaf->constant.kind == Kind::Num) {
    double n = leaf->constant.num;
    if (packed.numbers.empty() ||
        std::bit_cast<std::uint64_t>(packed.numbers.back()) != std::bit_cast<std::uint64_t>(n)) {
      packed.numbers.push_back(n);
    }
    return item | PackedOperands::kNumber | static_cast<std::uint32_t>(packed.numbers.size() - 1);
  }
  const Value& v = leaf->constant;
  if (!packed.last_constant_is(v)) packed.add_constant(v);
  return item | PackedOperands::kConstant | static_cast<std::uint32_t>(packed.constant_count() - 1);
}

// Whether the operand, packed, can be a text: a variable or a text constant, not under a prefix,
// or a call of a built-in that gives texts.
bool packed_may_be_string(const Expr& e) {
  if (e.kind == ExprKind::Call) return e.callee.builtin->result == Kind::Str;
  return e.kind == ExprKind::Var || (e.kind == ExprKind::Const && e.constant.is_str());
}

// A call of a built-in whose arguments are variables or constants, maybe under a prefix.
bool is_packable_call(const Expr& e) {
  return e.kind == ExprKind::Call && e.callee.builtin != nullptr && e.operands.size() <= 255 &&
         std::all_of(e.operands.begin(), e.operands.end(), is_packable_leaf);
}

// Adds an operand to the chain's last Packed run (opened when the last operand is none or full):
// a variable or a constant, maybe under "-" or "not"; a comparison of two such ("x < 2"), or, in a
// "+"/"-" chain, a product of such ("x * -y"), whose first operand starts a term. False when the
// operand cannot be packed.
bool pack_operand(Expr& chain, ExprKind kind, Op op, const Expr& right) {
  bool comparison = right.kind == ExprKind::Compare && is_packable_leaf(right.operands[0]) &&
                    is_packable_leaf(right.operands[1]);
  bool term = comparison || (kind == ExprKind::AddChain && right.kind == ExprKind::MulChain &&
                             std::all_of(right.operands.begin(), right.operands.end(), is_packable_leaf));
  bool call = !term && is_packable_call(right);
  if (!term && !call && !is_packable_leaf(right)) return false;
  if (chain.operands.back().kind != ExprKind::Packed ||
      chain.operands.back().packed->items.size() >= kRunItems) {
    Expr run;
    run.kind = ExprKind::Packed;
    run.link = op;
    run.may_be_string = false;
    run.packed = std::make_shared<PackedOperands>();
    chain.operands.push_back(std::move(run));
  }
  Expr& run = chain.operands.back();
  PackedOperands& packed = *run.packed;
  std::size_t leaves = term || call ? right.operands.size() + 1 : 1;
  if (packed.numbers.size() + leaves > PackedOperands::kMaxIndex ||
      packed.constant_count() + leaves > PackedOperands::kMaxIndex ||
      packed.calls.size() + 1 > PackedOperands::kMaxIndex) {
    return false;
  }
  if (call) {
    PackedOperands::Call c{static_cast<std::uint16_t>(right.callee.builtin - builtin_table().data()),
                           static_cast<std::uint8_t>(right.operands.size())};
    if (packed.calls.empty() || !(packed.calls.back() == c)) packed.calls.push_back(c);
    packed.items.push_back((static_cast<std::uint32_t>(opcode_of(op)) << PackedOperands::kOpShift) |
                           PackedOperands::kCall | static_cast<std::uint32_t>(packed.calls.size() - 1));
    for (const Expr& arg : right.operands) packed.items.push_back(packed_leaf(packed, Op::Add, arg));
    run.may_be_string |= packed_may_be_string(right);
    return true;
  }
  if (!term) {
    packed.items.push_back(packed_leaf(packed, op, right));
    run.may_be_string |= packed_may_be_string(right);
    return true;
  }
  packed.items.push_back(packed_leaf(packed, op, right.operands[0]) | PackedOperands::kTerm);
  for (std::size_t k = 1; k < right.operands.size(); ++k) {
    Op link = comparison ? right.op : right.operands[k].link;
    packed.items.push_back(packed_leaf(packed, link, right.operands[k]));
  }
  return true;
}

// Adds `op right` to the chain whose first operand is `left`, making the chain on first use. A
// left operand that is already a chain of the same level (a parenthesised one) is extended in
// place: both levels group from the left, so "(a - b) + c" and "a - b + c" are the same fold.
//
// Two number literals fold into one: the chain's running value is that number either way.
void extend_chain(Expr& left, ExprKind kind, Op op, Expr right) {
  if (kind != ExprKind::LogicChain && left.kind == ExprKind::Const &&
      left.constant.kind == Kind::Num &&
      right.kind == ExprKind::Const && right.constant.kind == Kind::Num) {
    left = constant(Value::number(arith(arith_of(op), left.constant.num, right.constant.num)));
    return;
  }
  if (left.kind != kind) {
    Expr chain;
    chain.kind = kind;
    chain.operands.push_back(std::move(left));
    left = std::move(chain);
  }
  if (left.operands.size() >= kPackFrom && pack_operand(left, kind, op, right)) return;
  right.link = op;
  left.operands.push_back(std::move(right));
}

// A chain yields a string only at the "+" level, and only when an operand can be a string.
void settle_chain_type(Expr& e, ExprKind kind) {
  if (e.kind != kind) return;
  e.operands.shrink_to_fit();
  for (Expr& operand : e.operands) {
    if (operand.kind != ExprKind::Packed) continue;
    operand.packed->items.shrink_to_fit();
    operand.packed->numbers.shrink_to_fit();
    operand.packed->calls.shrink_to_fit();
    operand.packed->constant_kinds.shrink_to_fit();
    operand.packed->constant_ends.shrink_to_fit();
    operand.packed->texts.shrink_to_fit();
  }
  e.may_be_string = false;
  if (kind != ExprKind::AddChain) return;
  for (const Expr& operand : e.operands) e.may_be_string |= operand.may_be_string;
}

// string literal: the opening quote byte closes it; backslash escapes n, t and any other byte;
// at most 8,191 characters are stored, and an unterminated literal takes the rest of the text.
Expr string_literal(Cursor& c) {
  unsigned char quote = c.peek();
  std::size_t open = c.pos;
  ++c.pos;
  std::string stored;
  for (;;) {
    if (c.pos < c.text.size() && c.peek() == quote) {
      ++c.pos;
      c.string_end = c.pos;
      break;
    }
    if (c.pos >= c.text.size()) {
      if (c.sink != nullptr) c.sink->odd(ParseSink::Odd::Unclosed, open);
      break;
    }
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
  std::size_t used = 0;
  double n = read_number(std::string_view(c.text).substr(c.pos), &used);
  c.pos += used;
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

// The grammar, one level per line; each level reads its first operand from the level below and
// then loops over its operators:
//   expr:    cmp { ("and" | "&&" | "or" | "||") cmp }  -- grouping from the left
//   cmp:     add [("==" | "!=" | ">=" | "<=" | ">" | "<") add]  -- at most one comparison
//   add:     mul { ("+" | "-") mul }
//   mul:     unary { ("*" | "/" | "%") unary }
//   unary:   "-" unary | "not" unary | "!" unary | primary
//   primary: "(" expr [")"] | string | number | name | name "(" arguments ")"
// Anything else where a primary is wanted is null and consumes nothing. Parentheses, prefix
// operators and argument lists read their inner part one level deeper; past the nesting limit
// that part is null and nothing is consumed.
//
// The levels are not functions calling each other: the reader keeps one record per nesting level
// on a stack of its own, each holding the partly read operands of its four operator levels, so
// nesting costs no machine stack.
struct Level {
  enum Role : std::uint8_t { Whole, Paren, Argument, Prefix, Call };
  Role role = Whole;
  // Whole, Paren, Argument: the operands read so far at each operator level.
  Expr logic, compare, add, mul;
  bool has_logic = false, has_compare = false, has_add = false, has_mul = false;
  Op logic_op = Op::And, compare_op = Op::Eq, add_op = Op::Add, mul_op = Op::Mul;
  bool compare_pending = false;  // a comparison is read and its right operand is being read
  // Prefix: Negate or Not. Call: the callee's name and the arguments read.
  ExprKind prefix = ExprKind::Negate;
  std::string_view name;
  Expr call;
};

// What a reading that tells a sink keeps beside each level: where the add chain being read
// starts, the "+" before the operand being read and where that operand starts (the operator
// levels), where the argument starts (Argument), and how many arguments were read (Call). Such a
// reading keeps no tree: where a run's reading builds a node it only steps on.
struct Marks {
  std::size_t add_from = 0, plus_at = 0, plus_right = 0, arg_from = 0;
  std::size_t args = 0;  // Call: the arguments read
  bool plus_pending = false;
};

// argument list: up to 32 expressions separated by ","; an empty argument is null and counts;
// after the 32nd argument only bare commas and a closing ")" are consumed. A missing ")" or ","
// ends the list where it stands.
Expr finish_call(Cursor& c, Level& level) {
  Expr e = std::move(level.call);
  e.kind = ExprKind::Call;
  e.callee = resolve_callee(c.rt, level.name, e.operands.size());
  e.name_id = c.rt.intern(level.name);
  e.may_be_string = e.callee.builtin == nullptr || e.callee.builtin->result == Kind::Str;
  return e;
}

//
// The reading that tells a sink (kTold) is the same reader with the telling compiled in; the
// reading a run does has none of it.
template <bool kTold>
class Reader {
 public:
  explicit Reader(Cursor& c) : c_(c) {
    levels_.emplace_back();
    if constexpr (kTold) marks_.emplace_back();
  }

  Expr read() {
    Expr value;
    bool have = false;  // value holds a unary just read
    for (;;) {
      if (!have) {
        if (!start_unary(value)) continue;  // a level was opened: read its first unary
        have = true;
      }
      Level& top = levels_.back();
      switch (top.role) {
        case Level::Prefix: {
          if constexpr (!kTold) value = make_unary(top.prefix, std::move(value));
          close();
          continue;
        }
        case Level::Call: {
          if constexpr (kTold) {
            ++marks_.back().args;
          } else {
            top.call.operands.push_back(std::move(value));
          }
          have = false;
          if (!next_argument(value)) continue;
          have = true;
          continue;
        }
        default: break;
      }
      if (!operator_follows(top, value)) {
        have = false;
        continue;
      }
      // The level's expression is complete in `value`.
      Level::Role role = top.role;
      if (role == Level::Whole) return value;
      if constexpr (kTold) {
        if (role == Level::Argument) c_.sink->argument(marks_.back().arg_from, c_.pos);
      }
      close();
      if (role == Level::Paren) peat(c_, ")");
      // A parenthesised expression is a primary, an argument goes to its call: both continue in
      // the level below with `value`.
    }
  }

 private:
  // Opens a level one deeper, or gives false past the nesting limit.
  bool open(Level::Role role) {
    if (c_.depth >= kMaxNesting) return false;
    ++c_.depth;
    levels_.emplace_back();
    levels_.back().role = role;
    if constexpr (kTold) marks_.emplace_back();
    return true;
  }

  void close() {
    levels_.pop_back();
    if constexpr (kTold) marks_.pop_back();
    --c_.depth;
  }

  // Reads the prefix operators and the primary of a unary: true with the unary in `value`, false
  // when a nested level was opened to read the rest.
  bool start_unary(Expr& value) {
    if constexpr (kTold) note_chain_start();
    for (;;) {
      ExprKind prefix;
      if (peat(c_, "-")) prefix = ExprKind::Negate;
      else if (peat(c_, "not")) prefix = ExprKind::Not;
      else if (peat(c_, "!")) prefix = ExprKind::Not;
      else break;
      if (!open(Level::Prefix)) {
        value = make_unary(prefix, null_operand());
        return true;
      }
      levels_.back().prefix = prefix;
    }
    skip_blanks(c_);
    if (peat(c_, "(")) {
      if (open(Level::Paren)) return false;
      peat(c_, ")");
      value = null_operand();
      return true;
    }
    unsigned char ch = c_.peek();
    if (c_.pos >= c_.text.size()) {
      value = null_operand();
    } else if (ch == '\'' || ch == '"') {
      value = string_literal(c_);
    } else if (is_digit(ch) || ch == '.') {
      value = number_literal(c_);
    } else if (is_letter(ch) || ch == '_') {
      return name_or_call(value);
    } else {
      if constexpr (kTold) {
        if (ch == '[' || ch == '{') {
          c_.sink->odd(ch == '[' ? ParseSink::Odd::ListLiteral : ParseSink::Odd::MapLiteral, c_.pos);
        }
      }
      value = null_operand();
    }
    return true;
  }

  // name: a letter or "_", then letters, digits, "_" and "."; true/True/false/False are literals
  // (nothing after them is read); a name followed by "(" is a call; any other name reads a
  // variable.
  bool name_or_call(Expr& value) {
    std::size_t start = c_.pos;
    while (c_.pos < c_.text.size() && is_name_char(c_.peek())) ++c_.pos;
    std::string_view name = std::string_view(c_.text).substr(start, c_.pos - start);
    if (name == "true" || name == "True") {
      value = constant(Value::boolean(true));
      return true;
    }
    if (name == "false" || name == "False") {
      value = constant(Value::boolean(false));
      return true;
    }
    skip_blanks(c_);
    if (!peat(c_, "(")) {
      if constexpr (kTold) c_.sink->name(name, start);
      value = Expr{};
      value.kind = ExprKind::Var;
      if constexpr (!kTold) value.name_id = c_.rt.intern(name);
      return true;
    }
    if constexpr (kTold) c_.sink->call_open(name, start);
    Level call;
    call.role = Level::Call;
    call.name = name;
    if (peat(c_, ")")) {
      value = finish(call);
      return true;
    }
    levels_.push_back(std::move(call));
    if constexpr (kTold) marks_.emplace_back();
    return argument(value);
  }

  // Reads the next argument of the innermost call: false when a level was opened for it, true
  // with `value` set to the argument read (null past the nesting limit).
  bool argument(Expr& value) {
    std::size_t from = 0;
    if constexpr (kTold) from = c_.next_token();
    if (open(Level::Argument)) {
      if constexpr (kTold) marks_.back().arg_from = from;
      return false;
    }
    if constexpr (kTold) c_.sink->argument(from, from);
    value = null_operand();
    return true;
  }

  // After an argument: the next one, or the end of the list. False when a level was opened for
  // the next argument; true with `value` set to what the level below continues with.
  bool next_argument(Expr& value) {
    for (;;) {
      Level& call = levels_.back();
      if (!peat(c_, ")") && peat(c_, ",")) {
        std::size_t given = call.call.operands.size();
        if constexpr (kTold) given = marks_.back().args;
        if (given < kMaxCallArgs) {
          if (!argument(value)) return false;
          if constexpr (kTold) {
            ++marks_.back().args;
          } else {
            call.call.operands.push_back(std::move(value));
          }
        } else if constexpr (kTold) {
          std::size_t next = c_.next_token();
          if (next < c_.text.size() && c_.at(next) != ')' && c_.at(next) != ',') {
            c_.sink->more_arguments();
          }
        }
        continue;
      }
      value = finish(call);
      levels_.pop_back();
      if constexpr (kTold) marks_.pop_back();
      return true;
    }
  }

  // Feeds the unary in `value` to the operator levels of `top`: false when an operator follows
  // (its right operand is read next), true with the level's whole expression in `value`.
  bool operator_follows(Level& top, Expr& value) {
    // mul
    if (top.has_mul) {
      if constexpr (!kTold) extend_chain(top.mul, ExprKind::MulChain, top.mul_op, std::move(value));
    } else {
      top.mul = std::move(value);
      top.has_mul = true;
    }
    if constexpr (kTold) {
      if (sink_mul_operator(top)) return false;
    }
    if (peat(c_, "*")) return set_op(top.mul_op, Op::Mul);
    if (peat(c_, "/")) return set_op(top.mul_op, Op::Div);
    if (peat(c_, "%")) return set_op(top.mul_op, Op::Mod);
    settle_chain_type(top.mul, ExprKind::MulChain);
    top.has_mul = false;
    // add
    if (top.has_add) {
      if constexpr (!kTold) extend_chain(top.add, ExprKind::AddChain, top.add_op, std::move(top.mul));
    } else {
      top.add = std::move(top.mul);
      top.has_add = true;
    }
    if constexpr (kTold) {
      if (sink_plus()) return false;
    }
    if (peat(c_, "+")) return set_op(top.add_op, Op::Add);
    if (peat(c_, "-")) return set_op(top.add_op, Op::Sub);
    settle_chain_type(top.add, ExprKind::AddChain);
    top.has_add = false;
    // cmp
    Expr compared;
    if (top.compare_pending) {
      if constexpr (!kTold) {
        compared.kind = ExprKind::Compare;
        compared.op = top.compare_op;
        compared.may_be_string = false;
        compared.operands.push_back(std::move(top.compare));
        compared.operands.push_back(std::move(top.add));
      }
      top.compare_pending = false;
    } else {
      static constexpr std::pair<std::string_view, Op> kComparisons[] = {
          {"==", Op::Eq}, {"!=", Op::Ne}, {">=", Op::Ge},
          {"<=", Op::Le}, {">", Op::Gt},  {"<", Op::Lt}};
      for (const auto& [token, op] : kComparisons) {
        if (!peat(c_, token)) continue;
        top.compare = std::move(top.add);
        top.compare_op = op;
        top.compare_pending = true;
        return false;
      }
      compared = std::move(top.add);
    }
    // expr
    if (top.has_logic) {
      if constexpr (!kTold) extend_chain(top.logic, ExprKind::LogicChain, top.logic_op, std::move(compared));
    } else {
      top.logic = std::move(compared);
      top.has_logic = true;
    }
    if (peat(c_, "and")) return set_op(top.logic_op, Op::And);
    if (peat(c_, "&&")) return set_op(top.logic_op, Op::And);
    if (peat(c_, "or")) return set_op(top.logic_op, Op::Or);
    if (peat(c_, "||")) return set_op(top.logic_op, Op::Or);
    settle_chain_type(top.logic, ExprKind::LogicChain);
    value = std::move(top.logic);
    top.has_logic = false;
    return true;
  }

  static bool set_op(Op& slot, Op op) {
    slot = op;
    return false;
  }

  // The call that `level` reads is complete: its node, or for a sink only its end (a reading that
  // tells a sink builds no tree, so that a long line costs no more than its text).
  Expr finish(Level& level) {
    if constexpr (kTold) {
      c_.sink->call_close();
      return null_operand();
    } else {
      return finish_call(c_, level);
    }
  }

  // What a sink is told (kTold only).

  // Where an add chain begins: at the first unary of a whole expression, a parenthesis, an
  // argument, or the operand after a comparison or a logic operator.
  void note_chain_start() {
    Level& top = levels_.back();
    if (top.role != Level::Prefix && top.role != Level::Call && !top.has_mul && !top.has_add) {
      marks_.back().add_from = c_.next_token();
    }
  }

  // The "*", "/" and "%" of the mul level, with "**", "//" and "%" after a text told: true when
  // one was read.
  bool sink_mul_operator(Level& top) {
    std::size_t op_at = c_.next_token();
    std::size_t back = op_at;
    while (back > 0 && is_space(c_.at(back - 1))) --back;
    if (peat(c_, "*")) {
      if (c_.peek() == '*') c_.sink->odd(ParseSink::Odd::DoubleStar, op_at);
      set_op(top.mul_op, Op::Mul);
      return true;
    }
    if (peat(c_, "/")) {
      if (c_.peek() == '/') c_.sink->odd(ParseSink::Odd::DoubleSlash, op_at);
      set_op(top.mul_op, Op::Div);
      return true;
    }
    if (peat(c_, "%")) {
      if (back == c_.string_end) c_.sink->odd(ParseSink::Odd::FormatText, op_at);
      set_op(top.mul_op, Op::Mod);
      return true;
    }
    return false;
  }

  // The "+" of the add level: the one before the operand just read is told with its operands,
  // and a "+" that follows is read (true).
  bool sink_plus() {
    Marks& m = marks_.back();
    if (m.plus_pending) {
      c_.sink->plus(m.plus_at, m.add_from, m.plus_right, c_.pos);
      m.plus_pending = false;
    }
    std::size_t op_at = c_.next_token();
    if (!peat(c_, "+")) return false;
    m.plus_pending = true;
    m.plus_at = op_at;
    m.plus_right = c_.next_token();
    set_op(levels_.back().add_op, Op::Add);
    return true;
  }

  Cursor& c_;
  std::vector<Level> levels_;
  std::vector<Marks> marks_;  // kTold only: one per level
};

Expr parse_expr(Cursor& c) {
  return c.sink != nullptr ? Reader<true>(c).read() : Reader<false>(c).read();
}

}  // namespace

Expr unpacked_call(const PackedOperands& packed, const std::vector<std::uint32_t>& items, std::size_t& i) {
  const PackedOperands::Call& c = packed.calls[static_cast<std::size_t>(PackedOperands::index_of(items[i]))];
  Expr call;
  call.kind = ExprKind::Call;
  call.link = link_of(PackedOperands::op_of(items[i]));
  call.callee.builtin = &builtin_table()[c.row];
  call.may_be_string = call.callee.builtin->result == Kind::Str;
  for (std::size_t k = 0; k < c.args; ++k) {
    Expr arg = unpacked_leaf(packed, items[++i]);
    arg.link = Op::Add;
    call.operands.push_back(std::move(arg));
  }
  return call;
}

Expr parse_expression(Runtime& rt, std::string_view text) {
  std::string owned(text);
  Cursor c{owned, 0, rt, 0};
  return parse_expr(c);
}

Expr parse_expression(Runtime& rt, std::string_view text, ParseSink& sink, std::size_t& stop) {
  std::string owned(text);
  Cursor c{owned, 0, rt, 0, &sink};
  Expr e = parse_expr(c);
  stop = c.pos;
  return e;
}

// The statement form comes from the front end's reading of the line (syntax.h), which the tools
// read too.
Stmt parse_statement(Runtime& rt, std::string_view line_text) {
  syntax::Statement shape = syntax::read_statement(line_text);
  Stmt st;
  switch (shape.form) {
    case syntax::Form::Blank:
    case syntax::Form::Comment:
    case syntax::Form::ProgramHeader:
    case syntax::Form::Import: return st;
    case syntax::Form::FuncDef: st.kind = StmtKind::SkipBlock; return st;
    case syntax::Form::Return: st.kind = StmtKind::Return; return st;
    case syntax::Form::Print: st.kind = StmtKind::Print; break;
    case syntax::Form::ReturnValue: st.kind = StmtKind::ReturnValue; break;
    case syntax::Form::If: st.kind = StmtKind::If; break;
    case syntax::Form::While: st.kind = StmtKind::While; break;
    case syntax::Form::Assign: st.kind = StmtKind::Assign; break;
    case syntax::Form::Expression: st.kind = StmtKind::Eval; break;
  }
  st.expr = parse_expression(rt, line_text.substr(shape.expr.from, shape.expr.to - shape.expr.from));
  if (shape.form == syntax::Form::Assign) {
    st.name_id = rt.intern(line_text.substr(shape.target.from, shape.target.to - shape.target.from));
  }
  return st;
}

}  // namespace luvex
