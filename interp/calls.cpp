// Argument evaluation, built-in invocation and user-function calls with dynamic scope.
#include "interp/calls.h"

#include <cstdint>
#include <span>

#include "interp/blocks.h"
#include "interp/builtins.h"
#include "interp/evaluator.h"
#include "interp/variables.h"
#include "interp/numeric.h"

namespace luvex {
namespace {

// One user-function call's hold on the runtime: it clears the return state and opens an undo
// frame when it begins, and puts back the caller's variables and return state when it ends.
class CallFrame {
 public:
  // Notes the current heights of the undo log and the variable table; what lies above them at the
  // end belongs to this call. The caller's return value is moved out, so rt.ret must be set again
  // before the body runs, which begin_body does.
  explicit CallFrame(Runtime& rt)
      : rt_(rt),
        saved_returning_(rt.returning),
        saved_ret_(std::move(rt.ret)),
        saved_nvars_(rt.frame_nvars),
        saved_serial_(rt.frame_serial),
        undo_base_(rt.undo.size()),
        nvars_base_(rt.vars.size()) {
    rt.frame_nvars = nvars_base_;
    rt.frame_serial = ++rt.next_serial;
    ++rt.call_depth;
  }

  // Created variables go first, so the undo entries of this call must name slots below
  // nvars_base_; a higher slot would no longer exist when it is reverted.
  ~CallFrame() {
    drop_created_vars();
    revert_overwritten_vars();
    --rt_.call_depth;
    rt_.frame_nvars = saved_nvars_;
    rt_.frame_serial = saved_serial_;
    rt_.returning = saved_returning_;
    rt_.ret = std::move(saved_ret_);
  }

  // A copy would unwind the same frame twice.
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;

  // Clears the return state for the body.
  void begin_body() {
    rt_.returning = false;
    // A body that sets no return value therefore gives null.
    rt_.ret = Value::null();
  }

 private:
  void drop_created_vars() {
    while (rt_.vars.size() > nvars_base_) {
      // The name must lose its slot before the entry that holds its id is popped, or it would
      // point past the end of the table.
      rt_.slot_of[static_cast<std::size_t>(rt_.vars.back().name_id)] = -1;
      rt_.vars.pop_back();
    }
  }

  void revert_overwritten_vars() {
    // Newest entry first, so the oldest saved value would win if a slot were logged twice. The
    // stamp goes back with the value, so the slot again looks as it did to the caller's own frame.
    while (rt_.undo.size() > undo_base_) {
      UndoEntry& entry = rt_.undo.back();
      Var& var = rt_.vars[entry.slot];
      var.value = std::move(entry.old);
      var.stamp = entry.old_stamp;
      rt_.undo.pop_back();
    }
  }

  Runtime& rt_;
  bool saved_returning_;
  Value saved_ret_;
  std::size_t saved_nvars_;
  std::uint64_t saved_serial_;
  std::size_t undo_base_;
  std::size_t nvars_base_;
};

// Runs a user function with the arguments at arg_stack[base ..]; they are consumed.
Value call_user(Runtime& rt, int func, std::size_t base, std::size_t nargs) {
  // With a limit of 3, calls at depths 0, 1 and 2 run and the next one gives null without running
  // its body.
  if (rt.call_depth >= rt.max_call_depth || stack_is_low(rt)) {
    if (rt.trace)
      rt.trace->report(TraceEvent::DepthLimit, rt.line,
                       rt.funcs[static_cast<std::size_t>(func)].name);
    rt.arg_stack.resize(base);
    return Value::null();
  }
  Value result;
  // Tried before a CallFrame exists. When it returns false, the ordinary path below still takes
  // the arguments from the stack.
  if (rt.compile_arithmetic &&
      run_fused_function(rt, func, rt.arg_stack.data() + base, nargs, result)) {
    rt.arg_stack.resize(base);
    return result;
  }
  const Func& fn = rt.funcs[static_cast<std::size_t>(func)];
  CallFrame frame(rt);
  // Binding happens inside the frame, so a caller's variable with a parameter's name is restored
  // afterwards. Missing arguments become null and surplus ones are dropped by the resize below.
  for (std::size_t k = 0; k < fn.param_ids.size(); ++k) {
    env_set(rt, fn.param_ids[k], k < nargs ? std::move(rt.arg_stack[base + k]) : Value::null());
  }
  rt.arg_stack.resize(base);
  frame.begin_body();
  exec_range(rt, fn.body_start, fn.body_end);
  // The return value is built before the frame's destructor runs, which then puts the caller's own
  // rt.ret back.
  return std::move(rt.ret);
}

}  // namespace

// Arguments are pushed from left to right onto the shared stack above base. A nested call cuts the
// stack back to its own base on every path, so this call's arguments stay side by side.
Value eval_call(Runtime& rt, const Expr& call) {
  std::size_t base = rt.arg_stack.size();
  for (const Expr& arg : call.operands) {
    double n = 0;
    // A compiled argument that run_program declines is evaluated the ordinary way.
    if (arg.kind == ExprKind::Compiled && run_program(rt, *arg.program, n)) {
      rt.arg_stack.push_back(arg.program->boolean ? Value::boolean(n != 0) : Value::number(n));
    } else {
      rt.arg_stack.push_back(eval(rt, arg));
    }
  }
  std::size_t nargs = call.operands.size();
  if (call.callee.builtin != nullptr) {
    // The handler sees the arguments through a raw span into arg_stack, so it must not grow that
    // stack, and the slots are released after it returns.
    Value result =
        call.callee.builtin->fn(rt, CallArgs(std::span<Value>(rt.arg_stack.data() + base, nargs)));
    rt.arg_stack.resize(base);
    // The trace reports false and NaN results alike, including a false that is a plain answer,
    // such as fs_exists on an absent path. The self-comparison is true for NaN alone.
    if (rt.trace && ((result.kind == Kind::Bool && !result.truth) ||
                     (result.kind == Kind::Num && result.num != result.num)))
      rt.trace->report(TraceEvent::BuiltinRefused, rt.line, call.callee.builtin->name);
    return result;
  }
  if (call.callee.func >= 0) {
    return call_user(rt, call.callee.func, base, nargs);
  }
  // The arguments have been evaluated by now, so their side effects happen even though the callee
  // is unknown.
  if (rt.trace) rt.trace->report(TraceEvent::UnknownCall, rt.line, rt.names.name(call.name_id));
  rt.arg_stack.resize(base);
  return Value::null();
}

}  // namespace luvex
