// Creating and overwriting variables, inside and outside calls.
//
// Inside a call, the first time the body overwrites a slot the caller had, the old value goes to
// the undo log (once per frame: the slot's stamp names the frame that saved it); slots the body
// creates are dropped when the call ends.
#pragma once

#include "interp/runtime.h"

namespace luvex {

// True when a store must save slot `slot` first: the innermost call did not create it and has
// not saved it yet.
[[gnu::always_inline]] inline bool must_save_slot(const Runtime& rt, std::size_t slot) {
  return rt.call_depth > 0 && slot < rt.frame_nvars && rt.vars[slot].stamp != rt.frame_serial;
}

// Creates or overwrites the named variable. A new name is dropped silently when 512 variables
// exist.
inline void env_set(Runtime& rt, int name_id, Value&& value) {
  int slot = rt.slot_for(name_id);
  if (slot >= 0) {
    auto s = static_cast<std::size_t>(slot);
    Var& var = rt.vars[s];
    if (must_save_slot(rt, s)) {
      rt.undo.push_back(UndoEntry{s, std::move(var.value), var.stamp});
      var.stamp = rt.frame_serial;
    }
    var.value = std::move(value);
    return;
  }
  if (rt.vars.size() >= kMaxVars) {
    if (rt.trace != nullptr) trace_event(rt, TraceEvent::VarDropped, rt.names.name(name_id));
    return;
  }
  rt.slot_of[static_cast<std::size_t>(name_id)] = static_cast<int>(rt.vars.size());
  rt.vars.push_back(name_id, std::move(value), rt.frame_serial);
}

// env_set of a number, stored in place when no save is needed.
[[gnu::always_inline]] inline void env_set_number(Runtime& rt, int name_id, double n) {
  int slot = rt.slot_for(name_id);
  if (slot >= 0 && !must_save_slot(rt, static_cast<std::size_t>(slot))) {
    rt.vars[static_cast<std::size_t>(slot)].value.set_number(n);
    return;
  }
  env_set(rt, name_id, Value::number(n));
}

// Ends a call's hold on the variables: drops the slots from `nvars_base` on, which the call
// created, and puts back every slot it overwrote, from the undo log's entries from `undo_base` on.
inline void restore_caller_vars(Runtime& rt, std::size_t nvars_base, std::size_t undo_base) {
  while (rt.vars.size() > nvars_base) {
    rt.slot_of[static_cast<std::size_t>(rt.vars.back().name_id)] = -1;
    rt.vars.pop_back();
  }
  while (rt.undo.size() > undo_base) {
    UndoEntry& entry = rt.undo.back();
    Var& var = rt.vars[entry.slot];
    var.value = std::move(entry.old);
    var.stamp = entry.old_stamp;
    rt.undo.pop_back();
  }
}

}  // namespace luvex
