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
#include <vector>

#include "interp/value.h"

namespace luvex {

//  name        what it does (a: result, b and c: operands)
#define LUVEX_INSTRUCTIONS(X)                                                                   \
  X(Move)       /* a = b */                                                                     \
  X(Add)        /* a = b + c: numbers add; with a text on either side the text forms join */    \
  X(Sub)        /* a = b - c */                                                                 \
  X(Mul)        /* a = b * c */                                                                 \
  X(Div)        /* a = b / c */                                                                 \
  X(Mod)        /* a = b % c */                                                                 \
  X(Eq)         /* a = b == c by text form */                                                   \
  X(Ne)         /* a = b != c */                                                                \
  X(Ge)         /* a = b >= c by number */                                                      \
  X(Le)         /* a = b <= c */                                                                \
  X(Gt)         /* a = b > c */                                                                 \
  X(Lt)         /* a = b < c */                                                                 \
  X(And)        /* a = truth of b and truth of c (both always evaluated) */                     \
  X(Or)         /* a = truth of b or truth of c */                                              \
  X(Neg)        /* a = -b */                                                                    \
  X(Not)        /* a = not b */                                                                 \
  X(Call)       /* a = user function b of the `count` registers from c */                       \
  X(CallBuiltin) /* a = built-in row b of the `count` registers from c */                       \
  X(CallNothing) /* a = null: a call that reaches nothing; b: the callee's name */              \
  X(Append)     /* variable a (a text) gets the `count` registers from c appended */            \
  X(Fold)       /* register a takes each of the packed operands b, by its own operator */      \
  X(Print)      /* writes the text form of b and a newline */                                   \
  X(Next)       /* goes on at the next line */                                                  \
  X(Goto)       /* goes on at line b */                                                         \
  X(Unless)     /* goes on at line c when b is false, else at the next line */                  \
  X(UnlessCompare) /* goes on at line `count` unless b (comparison a: Eq .. Lt) c holds */      \
  X(LoopEnter)  /* a loop at this line begins; its block ends before line c */                  \
  X(LoopHead)   /* where each run of the loop begins: past the last run it stops */             \
  X(LoopTest)   /* the loop's condition b: true runs the block, false ends the loop */          \
  X(LoopCompare) /* LoopHead and LoopTest of the condition b (comparison a: Eq .. Lt) c */      \
  X(Return)     /* the function yields b */                                                     \
  X(ReturnNull) /* the function yields null */                                               \
  LUVEX_SHAPED(X)

// The arithmetic and the orderings again, in a form for each pair of operand modes of b and c
// (V a variable, K a constant, R a register), which the compiler picks for them: the VM reads
// such operands without looking at their modes. A constant on the left keeps the plain form.
// ORDER: the forms of one instruction in the order of kShapes, and the instructions in the order
// of their plain forms, Add .. Mod and then Ge .. Lt.
#define LUVEX_SHAPES_OF(X, op) X(op##_VK) X(op##_RK) X(op##_VV) X(op##_VR) X(op##_RV) X(op##_RR)
#define LUVEX_SHAPED(X)                                                                       \
  LUVEX_SHAPES_OF(X, Add) LUVEX_SHAPES_OF(X, Sub) LUVEX_SHAPES_OF(X, Mul)                     \
  LUVEX_SHAPES_OF(X, Div) LUVEX_SHAPES_OF(X, Mod) LUVEX_SHAPES_OF(X, Ge)                      \
  LUVEX_SHAPES_OF(X, Le) LUVEX_SHAPES_OF(X, Gt) LUVEX_SHAPES_OF(X, Lt)

enum class Opcode : std::uint8_t {
#define LUVEX_ENUM(name) name,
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
// maybe under a prefix "-" or "not", or comparisons of two such (or, in a "+"/"-" chain, products
// of such), four bytes each: the operator before the operand (Add, Sub, Mul, Div, Mod, And or Or;
// Eq .. Lt for a comparison's right side), whether it is a number or another constant, whether it
// stands under "-" or "not", whether it begins a term (the factors after it, by their Mul, Div and
// Mod, or the right side of its comparison make one operand of the chain with it), and its name id
// or its index among the numbers or the constants. A 10 MB line of "x+x+...+x" is
// held in 20 MB so, once read and once compiled: the tree and the program share the one record.
struct PackedOperands {
  static constexpr std::uint32_t kOpShift = 28;
  static constexpr std::uint32_t kNumber = 1U << 27;
  static constexpr std::uint32_t kTerm = 1U << 26;
  static constexpr std::uint32_t kConstant = 1U << 25;
  static constexpr std::uint32_t kNegate = 1U << 24;
  static constexpr std::uint32_t kNot = 1U << 23;
  static constexpr std::uint32_t kMaxIndex = kNot - 1;

  std::vector<std::uint32_t> items;
  std::vector<double> numbers;
  std::vector<Value> constants;

  static Opcode op_of(std::uint32_t item) { return static_cast<Opcode>(item >> kOpShift); }
  static bool is_number(std::uint32_t item) { return (item & kNumber) != 0; }
  static bool is_constant(std::uint32_t item) { return (item & kConstant) != 0; }
  static bool starts_term(std::uint32_t item) { return (item & kTerm) != 0; }
  static bool negated(std::uint32_t item) { return (item & kNegate) != 0; }
  static bool inverted(std::uint32_t item) { return (item & kNot) != 0; }
  static std::int32_t index_of(std::uint32_t item) { return static_cast<std::int32_t>(item & kMaxIndex); }
};

// The compiled form of one line.
struct LineProgram {
  std::vector<Ins> code;
  std::vector<Value> consts;
  std::vector<std::shared_ptr<const PackedOperands>> packed;  // Fold's operand runs
  std::int32_t registers = 0;  // registers the program uses, from 0
};

// The instruction's name, as the disassembler (compiler.h) writes it.
const char* opcode_name(Opcode op);

// The form of `op` for operands b and c of these modes, or `op` itself when it has none.
Opcode shaped(Opcode op, Mode b, Mode c);

// The plain instruction of a form made for operand modes; any other instruction itself.
Opcode plain(Opcode op);

}  // namespace luvex
