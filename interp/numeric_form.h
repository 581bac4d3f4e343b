// The numeric forms of the engine, decided in one place: which loops and which functions work on
// numbers alone, and their steps on plain doubles.
//
// A loop is numeric when every line of its block (inner loops, ifs and calls included) only
// computes numbers and truths from variables holding numbers, numeric constants, numeric
// built-ins (abs, sqrt, pow, min, max, sin, cos) and calls of numeric functions, and stores only
// numbers in variables. A function is numeric when its body does the same on its parameters and
// on names it assigns before it reads them (its locals), and returns a number on every path it
// takes. Such work shows nothing but the numbers it stores: it prints nothing, creates no
// variable a caller could see, and reads no name it does not own.
//
// Each line's instructions become steps in the same order, on operands that are slots (the
// line's registers, a function's parameters and locals), constants or the loop's variables; the
// steps are the instructions themselves (instructions.h says which ones the numeric forms take).
// Two executors run the steps with the same results: the VM's (numeric_exec.h) and, on x86-64
// with the assembler library, machine code (native/). Both check at each loop head the cap of
// 1,000,000 runs and the step budget exactly as the VM does, and count calls and loop runs as the
// VM counts them. A call that meets the depth limit, the variable cap or the step budget is not
// made in a numeric form: a call from the VM is then made by the VM instead, and a loop hands its
// work back to the VM at the start of that line, with nothing of the line done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "interp/instructions.h"
#include "interp/runtime.h"

namespace luvex {

enum class NumWhere : std::uint8_t { Slot, Const, Var };

// A step's operand: a slot of the frame, a constant, or a loop's variable (by its index in
// NumProgram::vars).
struct NumArg {
  NumWhere where = NumWhere::Slot;
  std::int32_t index = 0;
};

// Slots and constants hold numbers or truths (0 or 1, from comparisons, "and", "or", "not" and
// the constants true and false); variables hold numbers.
enum class NumType : std::uint8_t { Number, Truth };

// The numeric built-ins, each computing exactly what its row in builtins.h computes.
enum class NumBuiltin : std::uint8_t { Abs, Sqrt, Pow, Min, Max, Sin, Cos };

// The built-in `name` as a numeric one; false when it is none.
bool numeric_builtin(std::string_view name, NumBuiltin& out);

// What a numeric built-in gives for its `count` arguments (numbers or truths as 0 and 1).
double apply_builtin(NumBuiltin which, const double* args, std::int32_t count);

struct NumStep {
  Opcode op = Opcode::Next;     // a plain instruction; Next here is a jump to `target`
  Opcode compare = Opcode::Lt;  // UnlessCompare, LoopCompare: Eq .. Lt
  NumArg a, b, c;
  NumType tb = NumType::Number, tc = NumType::Number;
  std::int32_t count = 0;   // Call, CallBuiltin, Append: the slots from c.index
  std::int32_t target = 0;  // Next, Goto, Unless, UnlessCompare: where the test sends it;
                            // LoopHead, LoopTest, LoopCompare: where the loop's end goes on
  std::int32_t callee = 0;  // Call: the function; CallBuiltin: the NumBuiltin
  std::int32_t loop = -1;   // Loop steps: the loop; Return: the innermost loop it leaves
  std::int32_t line = 0;    // the line of the program it comes from
  bool at_head = false;     // a step of a `while` line's condition, after its head
  bool resume = false;           // where the VM takes up a line that calls a function (the line's
                                // first step, or the head of a `while` line's condition)
  bool inlined = false;          // Call: the callee's steps follow (its parameters' moves first,
                                 // each return a move to a and a jump past them)
};

// Where each run of a loop goes, and whether the step goes to the loop's end: a target of -1
// ends the region (its own loop's end); -2, in a function, falls off the end of the body.
inline constexpr std::int32_t kRegionEnd = -1;
inline constexpr std::int32_t kFallOff = -2;

struct NumLoop {
  std::size_t line = 0;      // the `while` line
  std::size_t end = 0;       // one past its block
  std::int32_t parent = -1;  // the loop around it in the same program, or -1
  std::int32_t head = 0;     // the step where each run begins
};

struct NumProgram {
  std::vector<NumStep> steps;
  std::vector<double> consts;
  std::vector<int> vars;            // a loop's variables, by name id
  std::vector<std::uint8_t> written;  // per variable: whether a step stores it
  std::vector<NumLoop> loops;       // a loop region's own loop is loop 0
  std::vector<int> callees;         // the functions its steps call, each once
  std::int32_t slots = 0;           // a frame's slots: parameters, locals, line registers
  std::vector<NumType> slot_types;  // per slot: what it holds (one kind for the whole run)
  std::int32_t nparams = 0;
  std::int32_t nlocals = 0;
  bool has_calls = false;
  bool has_frames = false;  // a call of a function whose steps were not taken in
  std::size_t first_line = 0;
};

// The numeric forms of one run's program: built on first need, kept for the run.
class NumericForms {
 public:
  explicit NumericForms(Runtime& rt);

  // The loop at `line` as a numeric region, or null when it is not one.
  const NumProgram* loop(std::size_t line);
  // Whether the loop at `line` has been found to be a numeric region.
  bool known_loop(std::size_t line) const { return loop_state_[line] == State::Yes; }
  // Function `func` as a numeric function, or null.
  const NumProgram* function(std::int32_t func);

  // Functions are numbered as in the runtime; loop regions by their line.
 private:
  enum class State : std::uint8_t { Unknown, Checking, Yes, No };
  bool build_function(std::int32_t func, NumProgram& out);
  bool build_loop(std::size_t line, NumProgram& out);

  Runtime& rt_;
  std::vector<State> fn_state_;
  std::vector<NumProgram> fn_programs_;
  std::vector<int> found_;  // functions found numeric since the outermost build began
  int building_ = 0;
  std::vector<State> loop_state_;
  std::vector<NumProgram> loop_programs_;
  friend class NumBuilder;
};

}  // namespace luvex
