// Running a program, and releasing what the run holds.
#include "interp/runtime.h"

#include "interp/loader.h"
#include "interp/vm.h"

namespace luvex {

// Loads a program into the record, hands it to the VM, and later releases the record's contents.
Runtime::Runtime() = default;
Runtime::~Runtime() = default;

int Runtime::intern(std::string_view name) {
  int id = names.intern(name);
  // slot_for indexes slot_of without a check, so the table must reach every id given out; new
  // entries start at -1, no slot.
  if (static_cast<std::size_t>(id) >= slot_of.size()) slot_of.resize(static_cast<std::size_t>(id) + 1, -1);
  return id;
}


void runtime_run(Runtime& rt, std::string_view text) {
  load_program(rt, text);
  vm_run(rt);
}

void runtime_free(Runtime& rt) {
  for (Var& var : rt.vars) var.value = Value::null();
  rt.programs.clear();
  rt.lines.clear();
  rt.funcs.clear();
  rt.source.clear();
  rt.source.shrink_to_fit();
  rt.undo.clear();
}

}  // namespace luvex
