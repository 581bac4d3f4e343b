// Every name of a loaded program where it stands, as the front end reads each line: the variables
// each line reads and writes, the parameters of each header, the calls with the function or
// built-in each one reaches, and the frames that dynamic scope ties together.
//
// A frame is the top level or the body of one registered function. A function's body sees its
// callers' variables: a name it reads or writes without having it as a parameter is its caller's
// variable of that name (saved before the call and put back after it, but the same variable while
// the body runs, and the same for the functions the body calls). So for one name, a function's
// frame and the frame of each of its callers hold one variable, unless the name is a parameter of
// the function: then the frame's name is its own, bound at each call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "interp/builtins.h"
#include "interp/syntax.h"
#include "lint/program.h"

namespace luvex::lsp {

inline constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);

struct Occurrence {
  enum Kind : std::uint8_t { Read, Write, Param, Call, Header };
  Kind kind = Read;
  std::string name;
  std::size_t line = 0;  // index into Program::lines
  std::size_t from = 0;  // byte columns of the name in the line's text
  std::size_t to = 0;
  std::size_t frame = 0;  // 0 the top level, f + 1 the body of function f
  // Call: the arguments given, and what the call reaches: a built-in row, the function of index
  // `callee` (the first registered of its name), or nothing.
  std::size_t nargs = 0;
  const BuiltinRow* builtin = nullptr;
  std::size_t callee = kNoIndex;
  // Header: the function it registers, or kNoIndex for a header that registers nothing.
  std::size_t function = kNoIndex;
  // Where the argument spans of a call stand, for inlay names.
  std::vector<syntax::Span> args;
};

struct NameIndex {
  std::vector<Occurrence> all;           // in the order of the lines, then of the columns
  std::vector<std::size_t> line_first;   // per loaded line: its first occurrence; one more at the end
  std::vector<std::size_t> frame_of;     // per loaded line
  std::vector<std::size_t> header_of;    // per frame: the header line of its function, or kNoIndex
  std::unordered_map<std::string, std::vector<std::size_t>> variables;  // Read, Write, Param
  std::unordered_map<std::string, std::vector<std::size_t>> calls;      // Call
  // Per function: the call occurrences that reach it.
  std::vector<std::vector<std::size_t>> callers;
  // A line that calls compile.grep_count or compile.grep_first, which count the words of the
  // program's own text, or kNoIndex.
  std::size_t reads_own_text = kNoIndex;
  std::vector<std::vector<std::string>> params;  // per function, as bound
};

// The index of a program whose functions register as `functions` (syntax::Outline's).
NameIndex index_names(const lint::Program& program, const syntax::Outline& outline);

// The built-in row that a call of `name` with `nargs` arguments reaches, or null.
const BuiltinRow* builtin_reached(std::string_view name, std::size_t nargs);

// The frames that hold one variable of `name` together with `frame`: the frame itself and, for
// each frame where the name is not a parameter, its callers', and so on (a set of frame indexes,
// as flags).
std::vector<bool> tied_frames(const NameIndex& index, const std::string& name, std::size_t frame);

// The occurrence at byte `column` of loaded line `line`, or null.
const Occurrence* occurrence_at(const NameIndex& index, std::size_t line, std::size_t column);

}  // namespace luvex::lsp
