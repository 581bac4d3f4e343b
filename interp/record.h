// The runtime record: the whole state of one program run (variables, functions, lines, their
// compiled programs, the call state and the settings a run takes), and the interned names.
//
// Variables live in one table of at most 512 slots. Names are interned when a line is read, and
// each name id maps to its slot, so no lookup scans the table. A user-function call lets the body
// read and write the caller's live table and then puts back exactly the table the caller had: the
// call keeps an undo log of the slots the body overwrites and drops the slots it creates
// (variables.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/text.h"
#include "interp/instructions.h"
#include "interp/trace.h"
#include "interp/value.h"

namespace luvex {

inline constexpr std::size_t kMaxVars = 512;
inline constexpr std::size_t kMaxFuncs = 128;
inline constexpr std::size_t kMaxParams = 24;
inline constexpr std::size_t kMaxLines = 8192;
inline constexpr std::size_t kMaxCallArgs = 32;
inline constexpr long kMaxLoopRuns = 1000000;
inline constexpr std::size_t kMaxLiteralChars = 8191;

// Calls nested deeper than this yield null without running the body.
inline constexpr int kMaxCallDepth = 100000;
// Parentheses, prefix operators and argument lists nested deeper than this within one line read
// as null for the too-deep part.
inline constexpr int kMaxNesting = 10000;

struct Line {
  std::int32_t indent = 0;
  std::size_t text_line = 0;  // its index among all lines of the program text, empty ones too
  std::string text;           // the whole line as it stood, leading white space included
};

struct Func {
  std::string name;
  std::vector<std::string> params;
  std::vector<int> param_ids;  // interned parameter names, in order
  std::size_t body_start = 0;
  std::size_t body_end = 0;
};

struct Var {
  int name_id = -1;
  Value value;
  std::uint64_t stamp = 0;  // the call frame that last saved this slot in the undo log
};

// The variable table: at most 512 slots, in creation order, held in one block that never moves,
// so that creating and dropping a slot is a store and a count.
class VarTable {
 public:
  VarTable() : slots_(std::make_unique<Var[]>(kMaxVars)) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Var& operator[](std::size_t k) { return slots_[k]; }
  const Var& operator[](std::size_t k) const { return slots_[k]; }
  Var& back() { return slots_[size_ - 1]; }
  Var* begin() { return slots_.get(); }
  Var* end() { return slots_.get() + size_; }
  // Only below 512 slots.
  void push_back(Var&& var) { slots_[size_++] = std::move(var); }
  void push_back(int name_id, Value&& value, std::uint64_t stamp) {
    Var& var = slots_[size_++];
    var.name_id = name_id;
    var.value = std::move(value);
    var.stamp = stamp;
  }
  // The slot's value lets go of its text.
  void pop_back() { slots_[--size_].value = Value(); }
  void clear() {
    while (size_ > 0) pop_back();
  }

 private:
  std::unique_ptr<Var[]> slots_;
  std::size_t size_ = 0;
};

// A slot's value as it stood before a call's body overwrote it.
struct UndoEntry {
  std::size_t slot = 0;
  Value old;
  std::uint64_t old_stamp = 0;
};

// Interned names: every distinct name text gets a small id for the run.
class NameTable {
 public:
  int intern(std::string_view name);
  std::string_view name(int id) const { return names_[static_cast<std::size_t>(id)]; }
  std::size_t size() const { return names_.size(); }
  void clear();

 private:
  std::unordered_map<std::string, int> ids_;
  std::vector<std::string> names_;
};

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

}  // namespace luvex
