// The names of the instructions.
#include "interp/instructions.h"

#include <cstddef>
#include <iterator>

namespace luvex {
namespace {

constexpr const char* kNames[] = {
#define LUVEX_NAME(name, numeric) #name,
    LUVEX_INSTRUCTIONS(LUVEX_NAME)
#undef LUVEX_NAME
};

constexpr NumericUse kNumericUses[] = {
#define LUVEX_USE(name, numeric) NumericUse::numeric,
    LUVEX_INSTRUCTIONS(LUVEX_USE)
#undef LUVEX_USE
};

// Row order must match the suffix order _VK, _RK, _VV, _VR, _RV, _RR, because a row's index is
// added directly to an opcode number.
constexpr Mode kShapes[][2] = {{Mode::Var, Mode::Const}, {Mode::Reg, Mode::Const},
                                {Mode::Var, Mode::Var},   {Mode::Var, Mode::Reg},
                                {Mode::Reg, Mode::Var},   {Mode::Reg, Mode::Reg}};
// Eq and Ne have no forms, so an instruction's position here, not its enum value, selects its
// group of six: Ge is 5.
constexpr Opcode kShapedPlain[] = {Opcode::Add, Opcode::Sub, Opcode::Mul, Opcode::Div, Opcode::Mod,
                                   Opcode::Ge,  Opcode::Le,  Opcode::Gt,  Opcode::Lt};
constexpr std::size_t kNShapes = std::size(kShapes);

}  // namespace

const char* opcode_name(Opcode op) {
  // This compares totals only; a reordered table of the same length still compiles.
  static_assert(std::size(kNames) ==
                static_cast<std::size_t>(Opcode::Add_VK) + std::size(kShapedPlain) * kNShapes);
  return kNames[static_cast<std::size_t>(op)];
}

NumericUse numeric_use(Opcode op) { return kNumericUses[static_cast<std::size_t>(op)]; }

Opcode shaped(Opcode op, Mode b, Mode c) {
  for (std::size_t i = 0; i < std::size(kShapedPlain); ++i) {
    if (kShapedPlain[i] != op) continue;
    for (std::size_t s = 0; s < kNShapes; ++s) {
      if (kShapes[s][0] == b && kShapes[s][1] == c) {
        // Sub with Reg and Const gives i = 1, s = 1, so Add_VK + 7, which is Sub_RK.
        return static_cast<Opcode>(static_cast<std::size_t>(Opcode::Add_VK) + i * kNShapes + s);
      }
    }
  }
  return op;
}

Opcode plain(Opcode op) {
  auto k = static_cast<std::size_t>(op);
  auto first = static_cast<std::size_t>(Opcode::Add_VK);
  // Division drops the shape: Sub_RK lies 7 past Add_VK, and 7 / 6 = 1 selects Sub.
  return k < first ? op : kShapedPlain[(k - first) / kNShapes];
}

}  // namespace luvex
