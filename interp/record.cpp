// Interned names.
#include "interp/record.h"

namespace luvex {

// Ids are dense and count up from 0: each is the name's index in names_, so both containers are
// cleared together.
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

}  // namespace luvex
