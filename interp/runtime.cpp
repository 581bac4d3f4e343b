// The runtime record: interned names, creation and release, and the run of a program.
#include "interp/runtime.h"

#include "interp/loader.h"
#include "interp/vm.h"

namespace luvex {

int NameTable::intern(std::string_view name) {
  auto found = ids_.find(std::string(name));
  if (found != ids_.end()) return found->second;
  int id = static_cast<int>(names_.size());
  names_.emplace_back(name);
  ids_.emplace(names_.back(), id);
  return id;
}

void NameTable::clear() {
  ids_.clear();
  names_.clear();
}

Runtime::Runtime() { vars.reserve(kMaxVars); }
Runtime::~Runtime() = default;

int Runtime::intern(std::string_view name) {
  int id = names.intern(name);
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
