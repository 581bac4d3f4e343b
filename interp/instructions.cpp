// The names of the instructions.
#include "interp/instructions.h"

#include <cstddef>
#include <iterator>

namespace luvex {
namespace {

constexpr const char* kNames[] = {
#define LUVEX_NAME(name) #name,
    LUVEX_INSTRUCTIONS(LUVEX_NAME)
#undef LUVEX_NAME
};

}  // namespace

const char* opcode_name(Opcode op) {
  static_assert(std::size(kNames) == static_cast<std::size_t>(Opcode::ReturnNull) + 1);
  return kNames[static_cast<std::size_t>(op)];
}

}  // namespace luvex
