// A loop region of the numeric forms (numeric_form.h) as it runs: where its variables' numbers
// are, their values while it runs, and what it hands back to the VM.
#pragma once

#include <cstddef>
#include <vector>

#include "interp/numeric_form.h"
#include "interp/runtime.h"
#include "interp/variables.h"

namespace luvex {

// An inner loop open where a region hands back: the VM takes it up as its own.
struct HandedLoop {
  std::size_t line = 0;
  std::size_t end = 0;
  long runs = 0;
  long check = 0;
};

// Where the VM goes on when a region hands back: the start of `line`, or with `at_head` the head
// of that `while` line, with `loops` (outermost first) open.
struct Handback {
  bool handed = false;
  std::size_t line = 0;
  bool at_head = false;
  std::vector<HandedLoop> loops;
};

struct Region {
  const NumProgram* program = nullptr;
  long runs = 0;   // the region's own loop: its runs so far
  long check = 0;  // and the runs at which its head looks further
  std::vector<double*> places;  // each variable's number in its slot
  std::vector<double> values;   // the variables' numbers while the region runs
};

// Finds the region's variables: false when one does not exist or holds no number. A variable it
// stores that the innermost call has to save first is saved now, as its first store would.
inline bool enter_region(Runtime& rt, const NumProgram& p, Region& region) {
  std::size_t n = p.vars.size();
  region.program = &p;
  if (region.places.size() < n) {
    region.places.resize(n);
    region.values.resize(n);
  }
  const int* slot_of = rt.slot_of.data();
  for (std::size_t k = 0; k < n; ++k) {
    int slot = slot_of[static_cast<std::size_t>(p.vars[k])];
    if (slot < 0) return false;
    Value& v = rt.vars[static_cast<std::size_t>(slot)].value;
    if (v.kind != Kind::Num) return false;
    region.places[k] = &v.num;
    region.values[k] = v.num;
  }
  if (rt.call_depth == 0) return true;
  for (std::size_t k = 0; k < n; ++k) {
    auto slot = static_cast<std::size_t>(slot_of[static_cast<std::size_t>(p.vars[k])]);
    Var& var = rt.vars[slot];
    if (p.written[k] && must_save_slot(rt, slot)) {
      rt.undo.push_back(UndoEntry{slot, var.value, var.stamp});
      var.stamp = rt.frame_serial;
    }
  }
  return true;
}

// The hand-back at step `at` of region `p`, whose loops stand at `runs` and `checks`: the VM takes
// up the step's line with the loops open there (the region's own loop is the VM's already).
inline void make_handback(const NumProgram& p, const NumStep& at, const long* runs, const long* checks,
                          Handback& out) {
  out.handed = true;
  out.line = static_cast<std::size_t>(at.line);
  out.at_head = at.at_head;
  out.loops.clear();
  for (std::int32_t l = at.loop; l > 0; l = p.loops[static_cast<std::size_t>(l)].parent) {
    const NumLoop& loop = p.loops[static_cast<std::size_t>(l)];
    out.loops.insert(out.loops.begin(), HandedLoop{loop.line, loop.end, runs[l], checks[l]});
  }
}

// Stores the numbers the region computed back in their variables.
inline void leave_region(const NumProgram& p, Region& region) {
  for (std::size_t k = 0; k < p.vars.size(); ++k) {
    if (p.written[k]) *region.places[k] = region.values[k];
  }
}

}  // namespace luvex
