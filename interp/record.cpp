// Interned names and the creation of the runtime record.
#include "interp/record.h"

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

Runtime::Runtime() = default;
Runtime::~Runtime() = default;

int Runtime::intern(std::string_view name) {
  int id = names.intern(name);
  if (static_cast<std::size_t>(id) >= slot_of.size()) slot_of.resize(static_cast<std::size_t>(id) + 1, -1);
  return id;
}

}  // namespace luvex
