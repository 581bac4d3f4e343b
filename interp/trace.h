// Reports of the silent failures of a run, for tools that explain a program to its author.
//
// A script never stops on a mistake: an undefined name reads as null, a call that reaches nothing
// is null, a refused built-in yields false or NaN, a loop stops after 1,000,000 runs of its block,
// a call nested too deep yields null, and whatever exceeds a capacity is dropped. `luvex run`
// reports none of it. A tool may set `Runtime::trace` to a sink before `runtime_run`; the engine
// then tells the sink of each such event as it happens, and otherwise behaves exactly as without
// it: the same output, files, variables and results. With no sink (the default) nothing is
// reported, and the engine pays one pointer test on each of these rare paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace luvex {

enum class TraceEvent : std::uint8_t {
  UndefinedName,   // a name read that no variable has; detail: the name
  UnknownCall,     // a call that matched no built-in and no user function; detail: the callee
  BuiltinRefused,  // a built-in of boolean result gave false, or of number result gave NaN;
                   // detail: the built-in's name
  LoopCap,         // a `while` stopped after 1,000,000 runs of its block; detail: empty
  DepthLimit,      // a user-function call cut by the call depth limit; detail: the function
  VarDropped,      // a new variable dropped because 512 exist; detail: the name
  LineDropped,     // lines past the 8,192nd dropped when the program loaded; detail: empty
  FuncDropped,     // a function header past the 128th, not registered; detail: the name
  ParamDropped,    // parameters past the 24th of a header, dropped; detail: the function
};

class TraceSink {
 public:
  virtual ~TraceSink() = default;
  // `line` is the index in the run's program text (0 for the first line) of the line whose
  // execution (or, for the load-time events, whose loading) met the event.
  virtual void report(TraceEvent event, std::size_t line, std::string_view detail) = 0;
};

}  // namespace luvex
