// The instruction set of the engine's register programs, in one list.
//
// Each line compiles, the first time it runs, into one program: a short run of instructions that
// evaluates its expression and then says where execution goes next (the next line, the end of a
// block, back to a loop's head, out of a function). An instruction names up to three operands.
// The first is where the result goes: a register of the running frame or, for the last step of
// an assignment, the variable itself. The other two are read from a register, the line's
// constants or a variable, each chosen by its mode. A register is a temporary of the line: it is
// written once and read once, so reading it may take its value away.
//
// ORDER: the X-macro list below gives the enumeration, the disassembler's names and the VM's
// dispatch table, all three from the same lines and in the same order. The comparisons Eq .. Lt
// stay together in that order: UnlessCompare and LoopCompare name one of them. LoopHead, or
// LoopCompare in its place, is the second instruction of a `while` line, where each run begins.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "interp/value.h"

namespace luvex {

// The second column says what the numeric forms (numeric_form.h) make of the instruction: Num, a
// step on numbers; Flow, a step of control they follow; No, an instruction they never take.
//
//  name            numeric  what it does (a: result, b and c: operands)
#define LUVEX_INSTRUCTIONS(X)                                                                   \
  X(Move, Num)          /* a = b */                                                             \
  X(Add, Num)           /* a = b + c: numbers add; with a text on either side the texts join */ \
  X(Sub, Num)           /* a = b - c */                                                         \
  X(Mul, Num)           /* a = b * c */                                                         \
  X(Div, Num)           /* a = b / c */                                                         \
  X(Mod, Num)           /* a = b % c */                                                         \
  X(Eq, Num)            /* a = b == c by text form */                                           \
  X(Ne, Num)            /* a = b != c */                                                        \
  X(Ge, Num)            /* a = b >= c by number */                                              \
  X(Le, Num)            /* a = b <= c */                                                        \
  X(Gt, Num)            /* a = b > c */                                                         \
  X(Lt, Num)            /* a = b < c */                                                         \
  X(And, Num)           /* a = truth of b and truth of c (both always evaluated) */             \
  X(Or, Num)            /* a = truth of b or truth of c */                                      \
  X(Neg, Num)           /* a = -b */                                                            \
  X(Not, Num)           /* a = not b */                                                         \
  X(Call, Num)          /* a = user function b of the `count` registers from c */               \
  X(CallBuiltin, Num)   /* a = built-in row b of the `count` registers from c */                \
  X(CallNothing, No)    /* a = null: a call that reaches nothing; b: the callee's name */       \
  X(Append, Num)        /* variable a (a text) gets the `count` registers from c appended */    \
  X(Fold, No)           /* register a takes each of the packed operands b, by its operator */   \
  X(Print, No)          /* writes the text form of b and a newline */                           \
  X(Next, Flow)         /* goes on at the next line */                                          \
  X(Goto, Flow)         /* goes on at line b */                                                 \
  X(Unless, Flow)       /* goes on at line c when b is false, else at the next line */          \
  X(UnlessCompare, Flow) /* goes on at line `count` unless b (comparison a: Eq .. Lt) c */      \
  X(LoopEnter, Flow)    /* a loop at this line begins; its block ends before line c */          \
  X(LoopHead, Flow)     /* where each run of the loop begins: past the last run it stops */     \
  X(LoopTest, Flow)     /* the loop's condition b: true runs the block, false ends the loop */  \
  X(LoopCompare, Flow)  /* LoopHead and LoopTest of the condition b (comparison a) c */          \
  X(Return, Flow)       /* the function yields b */                                             \
  X(ReturnNull, Flow)   /* the function yields null */                                          \
  LUVEX_SHAPED(X)

// The arithmetic and the orderings again, in a form for each pair of operand modes of b and c
// (V a variable, K a constant, R a register), which the compiler picks for them: the VM reads
// such operands without looking at their modes. A constant on the left keeps the plain form.
// ORDER: the forms of one instruction in the order of kShapes, and the instructions in the order
// of their plain forms, Add .. Mod and then Ge .. Lt.
#define LUVEX_SHAPES_OF(X, op)                                                                \
  X(op##_VK, Num) X(op##_RK, Num) X(op##_VV, Num) X(op##_VR, Num) X(op##_RV, Num) X(op##_RR, Num)
#define LUVEX_SHAPED(X)                                                                       \
  LUVEX_SHAPES_OF(X, Add) LUVEX_SHAPES_OF(X, Sub) LUVEX_SHAPES_OF(X, Mul)                     \
  LUVEX_SHAPES_OF(X, Div) LUVEX_SHAPES_OF(X, Mod) LUVEX_SHAPES_OF(X, Ge)                      \
  LUVEX_SHAPES_OF(X, Le) LUVEX_SHAPES_OF(X, Gt) LUVEX_SHAPES_OF(X, Lt)

enum class Opcode : std::uint8_t {
#define LUVEX_ENUM(name, numeric) name,
  LUVEX_INSTRUCTIONS(LUVEX_ENUM)
#undef LUVEX_ENUM
};

// Where an operand lives.
enum class Mode : std::uint8_t {
  Reg,    // a register of the running frame
  Const,  // the line's constant table
  Var,    // the variable of that name id
};

struct Ins {
  Opcode op = Opcode::Next;
  Mode ma = Mode::Reg;
  Mode mb = Mode::Reg;
  Mode mc = Mode::Reg;
  std::int32_t a = 0;
  std::int32_t b = 0;
  std::int32_t c = 0;
  std::int32_t count = 0;  // calls and Append: how many registers from c
};

// The operands of a long chain past its first ones, where they are variables and constants, each
// maybe under a prefix "-" or "not", comparisons of two such (or, in a "+"/"-" chain, products
// of such), or calls of built-ins whose arguments are such, four bytes each: the operator before
// the operand (Add, Sub, Mul, Div, Mod, And or Or; Eq .. Lt for a comparison's right side),
// whether it is a number, another constant or a call, whether it stands under "-" or "not",
// whether it begins a term (the factors after it, by their Mul, Div and Mod, or the right side of
// its comparison make one operand of the chain with it), and its name id or its index among the
// numbers, the constants or the calls; a call's arguments follow it, one item each. Texts of the
// constants are kept end to end in one block. A 10 MB line of "x+x+...+x" or of "abs(x)+..." is
// held in 20 MB so, once read and once compiled: the tree and the program share the one record.
struct PackedOperands {
  static constexpr std::uint32_t kOpShift = 28;
  static constexpr std::uint32_t kNumber = 1U << 27;
  static constexpr std::uint32_t kTerm = 1U << 26;
  static constexpr std::uint32_t kConstant = 1U << 25;
  static constexpr std::uint32_t kCall = kNumber | kConstant;
  static constexpr std::uint32_t kNegate = 1U << 24;
  static constexpr std::uint32_t kNot = 1U << 23;
  static constexpr std::uint32_t kMaxIndex = kNot - 1;

  // A call of a built-in (its row in the table) with `args` arguments.
  struct Call {
    std::uint16_t row = 0;
    std::uint8_t args = 0;
    bool operator==(const Call&) const = default;
  };

  std::vector<std::uint32_t> items;
  std::vector<double> numbers;
  std::vector<Call> calls;
  // The constants that are no numbers: each one's kind and truth, and where its text ends.
  std::vector<std::uint8_t> constant_kinds;  // Kind, with 4 added for a true boolean
  std::vector<std::uint32_t> constant_ends;
  std::string texts;

  static Opcode op_of(std::uint32_t item) { return static_cast<Opcode>(item >> kOpShift); }
  static bool is_call(std::uint32_t item) { return (item & kCall) == kCall; }
  static bool is_number(std::uint32_t item) { return (item & kCall) == kNumber; }
  static bool is_constant(std::uint32_t item) { return (item & kCall) == kConstant; }
  static bool starts_term(std::uint32_t item) { return (item & kTerm) != 0; }
  static bool negated(std::uint32_t item) { return (item & kNegate) != 0; }
  static bool inverted(std::uint32_t item) { return (item & kNot) != 0; }
  static std::int32_t index_of(std::uint32_t item) { return static_cast<std::int32_t>(item & kMaxIndex); }

  std::size_t constant_count() const { return constant_kinds.size(); }
  Kind constant_kind(std::size_t k) const { return static_cast<Kind>(constant_kinds[k] & 3); }
  bool constant_truth(std::size_t k) const { return (constant_kinds[k] & 4) != 0; }
  std::string_view constant_text(std::size_t k) const {
    std::size_t begin = k == 0 ? 0 : constant_ends[k - 1];
    return std::string_view(texts).substr(begin, constant_ends[k] - begin);
  }
  // Constant k as a value of its own.
  Value constant(std::size_t k) const {
    switch (constant_kind(k)) {
      case Kind::Str: return Value::string(std::string(constant_text(k)));
      case Kind::Bool: return Value::boolean(constant_truth(k));
      default: return Value::null();
    }
  }
  void add_constant(const Value& v) {
    constant_kinds.push_back(static_cast<std::uint8_t>(static_cast<int>(v.kind) | (v.truth() ? 4 : 0)));
    texts.append(v.text());
    constant_ends.push_back(static_cast<std::uint32_t>(texts.size()));
  }
  bool last_constant_is(const Value& v) const {
    if (constant_kinds.empty()) return false;
    std::size_t k = constant_kinds.size() - 1;
    return constant_kind(k) == v.kind && constant_truth(k) == v.truth() && constant_text(k) == v.text();
  }
};

// The compiled form of one line.
struct LineProgram {
  std::vector<Ins> code;
  std::vector<Value> consts;
  std::vector<std::shared_ptr<const PackedOperands>> packed;  // Fold's operand runs
  std::int32_t registers = 0;  // registers the program uses, from 0
};

// What the numeric forms make of an instruction (the second column of the list).
enum class NumericUse : std::uint8_t { Num, Flow, No };
NumericUse numeric_use(Opcode op);

// The instruction's name, as the disassembler (compiler.h) writes it.
const char* opcode_name(Opcode op);

// The form of `op` for operands b and c of these modes, or `op` itself when it has none.
Opcode shaped(Opcode op, Mode b, Mode c);

// The plain instruction of a form made for operand modes; any other instruction itself.
Opcode plain(Opcode op);

}  // namespace luvex
