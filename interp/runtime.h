// The engine: running a program and releasing what the run holds.
//
// Overview. A program is a list of lines; blocks are defined by indentation alone. What a line
// means is decided by its text only (which statement form it is, where its block ends, how its
// expressions group, which callee each call reaches, where a string literal stops), never by
// runtime values. So the pipeline reads each line once per run, the first time it executes:
//   1. parser.h recognises the statement form (syntax.h, the front end the tools read programs
//      through too) and reads the expression into a tree, keeping every rule of the textual
//      reading (the unread tail of a statement is dropped, "true(1)" leaves "(1)" unread, both
//      operands of "and"/"or" are evaluated, left first);
//   2. compiler.h turns the statement into one register program (instructions.h) and the tree
//      is dropped;
//   3. vm.h runs the programs: line after line, loops and calls in frames of its own on the heap,
//      so neither deep recursion nor deep expressions use the machine stack;
//   4. the Runtime below is the state of a run, which loader.h fills from the program text;
//      builtins.h is the table of built-ins the programs call.
// reference.h is a second, plain evaluator of the same trees, used only to check the engine.
//
// The runtime record is the whole state of one program run (variables, functions, lines, their
// compiled programs, the call state and the settings a run takes), with its parts in record.h.
// Variables live in one table of at most 512 slots. Names are interned when a line is read, and
// each name id maps to its slot, so no lookup scans the table. A user-function call lets the body
// read and write the caller's live table and then puts back exactly the table the caller had: the
// call keeps an undo log of the slots the body overwrites and drops the slots it creates
// (variables.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "interp/instructions.h"
#include "interp/record.h"
#include "interp/trace.h"

namespace luvex {

struct Runtime {
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  VarTable vars;                  // slots 0 .. nvars-1 in creation order, at most 512
  std::vector<int> slot_of;       // name id -> slot, or -1
  NameTable names;
  std::vector<Func> funcs;        // registration order, at most 128
  std::vector<Line> lines;        // at most 8,192
  std::vector<std::size_t> block_end;  // per line: one past the last line of its block
  std::vector<std::unique_ptr<LineProgram>> programs;  // per line: its program, once executed
  std::string source;             // the whole program text the run was given
  std::size_t line = 0;           // the line executing, for the trace

  std::FILE* out = stdout;        // where print writes
  TraceSink* trace = nullptr;     // told of each silent failure when set (trace.h); not owned

  // Call state.
  std::vector<UndoEntry> undo;
  std::size_t frame_nvars = 0;    // nvars when the innermost call began
  std::uint64_t frame_serial = 0;  // the innermost call's serial; 0 at top level
  std::uint64_t next_serial = 0;
  int call_depth = 0;
  // Calls nested deeper than this yield null. Only tests and fuzzing lower it.
  int max_call_depth = kMaxCallDepth;
  // A loop stops after this many runs of its block. Only tests and fuzzing lower it.
  long max_loop_runs = kMaxLoopRuns;
  // Loop runs of the loops that have ended; with next_serial, the calls made, the run's steps.
  std::uint64_t loop_steps = 0;
  // Whether hot numeric work may run as machine code (native/native_tier.h); tests turn it off.
  bool native = true;
  // Once the run has taken this many steps, calls yield null and loops stop at their next look at
  // their runs, so that the rest of the program ends soon. Only fuzzing sets it.
  std::uint64_t max_steps = UINT64_MAX;

  // How often each fast form ran, for tests that prove it runs.
  struct Counts {
    std::uint64_t numeric_loops = 0;  // loops run in their numeric form
    std::uint64_t numeric_calls = 0;  // calls from the VM run in their numeric form
    std::uint64_t handbacks = 0;      // numeric loops that handed a line back to the VM
    std::uint64_t native_loops = 0;   // of the numeric loops, those run as machine code
    std::uint64_t native_calls = 0;   // of the numeric calls, those run as machine code
  } counts;

  std::size_t nvars() const { return vars.size(); }
  int slot_for(int name_id) const { return slot_of[static_cast<std::size_t>(name_id)]; }
  int intern(std::string_view name);
};

// Whether the run has taken its max_steps steps.
inline bool out_of_steps(const Runtime& rt) { return rt.loop_steps + rt.next_serial >= rt.max_steps; }

// Tells the trace sink, when there is one, of an event met by the line executing.
inline void trace_event(const Runtime& rt, TraceEvent event, std::string_view detail) {
  if (rt.trace == nullptr) return;
  rt.trace->report(event, rt.line < rt.lines.size() ? rt.lines[rt.line].text_line : 0, detail);
}

// env_set and env_set_number, which create and overwrite variables, are in variables.h.


// Resets the record, loads the program text (up to its first NUL) and executes it to its end or
// to a top-level return.
void runtime_run(Runtime& rt, std::string_view text);

// Releases everything the record owns; it is fit only for the next runtime_run.
void runtime_free(Runtime& rt);

}  // namespace luvex
