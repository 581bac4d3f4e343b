// The built-in functions: one constant table (builtins.cpp) with a row per built-in, its name and
// alias, argument counts, parameters, result kind, texts for people and handler. The dispatch
// rows are made from it at compile time and tried in table order: a name whose row asks for more
// arguments than a call gives is no error, the lookup goes on to the user functions. The lint's
// argument checks, the language server's hover, signature help and inlay names, and the lists of
// the manual pages and the playground all read the same rows (builtin_docs.h prints them).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "interp/runtime.h"
#include "interp/value.h"

namespace luvex {

// The evaluated arguments of one call. A handler may assume its row's minimum count is present.
class CallArgs {
 public:
  explicit CallArgs(std::span<Value> args) : args_(args) {}

  std::size_t count() const { return args_.size(); }
  bool has_arg() const { return !args_.empty(); }
  const Value& operator[](std::size_t k) const { return args_[k]; }

  // Slot 0 as a number; 0 without arguments.
  double first_num() const { return args_.empty() ? 0.0 : vnumof(args_[0]); }
  // Slot k by the number conversion.
  double number(std::size_t k) const { return vnumof(args_[k]); }
  // Slot k's text when it is a string; the empty text for every other kind.
  const std::string& text(std::size_t k) const;
  // Slot k by the number conversion truncated toward zero to 32 bits; a value that is not a
  // number or lies outside the 32-bit range becomes -2147483648.
  std::int32_t integer(std::size_t k) const;

 private:
  std::span<Value> args_;
};

using BuiltinFn = Value (*)(Runtime& rt, const CallArgs& args);

// What a parameter takes: the number conversion, a text (any other value reads as the empty
// text), or any value.
enum class ArgKind : std::uint8_t { Number, Text, Any };

struct BuiltinParam {
  std::string_view name;
  std::string_view meaning;
  std::string_view unit;
  std::string_view accepted;  // the values it accepts, and what becomes of the others
  ArgKind kind = ArgKind::Any;
};

inline constexpr std::size_t kMaxBuiltinParams = 8;

// One row of the table of built-ins.
struct BuiltinRow {
  std::string_view name;
  std::string_view alias;    // a second name of the same built-in, or empty
  std::size_t min_args = 0;  // fewer arguments reach no built-in
  std::size_t max_args = 0;  // the arguments it reads; further ones are evaluated and ignored
  Kind result = Kind::Null;
  BuiltinFn fn = nullptr;
  std::string_view call;     // the call form, as "pow(a, b)"
  std::string_view yields;   // what the call yields, and when it yields null, false or nothing
  std::string_view example;  // a line that calls it
  std::size_t param_count = 0;
  std::array<BuiltinParam, kMaxBuiltinParams> param_rows{};

  std::span<const BuiltinParam> params() const { return {param_rows.data(), param_count}; }
  bool is_writer() const {
    return name == "fs.write_text" || name == "audio.write_groove_wav" ||
           name.starts_with("wendrel.write_");
  }
};

// The dispatch row of a built-in, made from its BuiltinRow.
struct Builtin {
  std::string_view name;
  std::string_view alias;  // a second name of the same row, or empty
  std::size_t min_args = 0;
  Kind result = Kind::Null;
  BuiltinFn fn = nullptr;
};

// The row named `name`, or null. Whether its minimum is met is the caller's test.
const Builtin* find_builtin(std::string_view name);

// Every row, in dispatch order: for tools that list or suggest the built-in names.
std::span<const Builtin> builtin_table();

// The whole rows, in the same order as builtin_table().
std::span<const BuiltinRow> builtin_rows();

// The whole row of a built-in named `name` or whose alias it is, or null.
const BuiltinRow* builtin_row(std::string_view name);

// The whole row of a dispatch row.
const BuiltinRow& row_of(const Builtin& b);

// A predefined variable: its name, its value, and that value as the shortest text that reads
// back as the same number.
struct PredefinedConstant {
  std::string_view name;
  double value = 0;
  std::string_view text;
  std::string_view meaning;
};

// The variables every run starts with, in the order they are created.
std::span<const PredefinedConstant> predefined_constants();

// The handlers, grouped by area; the table in builtins.cpp lists them in dispatch order.
namespace builtin {
Value isn(Runtime&, const CallArgs&);
Value ics(Runtime&, const CallArgs&);
Value isx(Runtime&, const CallArgs&);
Value isy(Runtime&, const CallArgs&);
Value sin(Runtime&, const CallArgs&);
Value cos(Runtime&, const CallArgs&);
Value tan(Runtime&, const CallArgs&);
Value isn_inv(Runtime&, const CallArgs&);
Value ics_inv(Runtime&, const CallArgs&);
Value meum_residual(Runtime&, const CallArgs&);
Value eqr_z(Runtime&, const CallArgs&);
Value finite_index(Runtime&, const CallArgs&);
Value finite_hash(Runtime&, const CallArgs&);
Value grep_count(Runtime&, const CallArgs&);
Value compile_grep_count(Runtime&, const CallArgs&);
Value compile_grep_first(Runtime&, const CallArgs&);
Value abs(Runtime&, const CallArgs&);
Value sqrt(Runtime&, const CallArgs&);
Value pow(Runtime&, const CallArgs&);
Value min(Runtime&, const CallArgs&);
Value max(Runtime&, const CallArgs&);
Value str(Runtime&, const CallArgs&);
Value num(Runtime&, const CallArgs&);
Value lower(Runtime&, const CallArgs&);
Value env_get(Runtime&, const CallArgs&);
Value fs_exists(Runtime&, const CallArgs&);
Value fs_read_text(Runtime&, const CallArgs&);
Value fs_write_text(Runtime&, const CallArgs&);
Value input(Runtime&, const CallArgs&);
Value sleep(Runtime&, const CallArgs&);
Value ot_mul(Runtime&, const CallArgs&);
Value ot_div(Runtime&, const CallArgs&);
Value ot_pow(Runtime&, const CallArgs&);
Value ot_root(Runtime&, const CallArgs&);
Value ot_phase(Runtime&, const CallArgs&);

Value audio_write_groove_wav(Runtime&, const CallArgs&);
Value wendrel_abi_version(Runtime&, const CallArgs&);
Value wendrel_fingerprint(Runtime&, const CallArgs&);
Value wendrel_fingerprint_hex(Runtime&, const CallArgs&);
Value wendrel_canonical_hz(Runtime&, const CallArgs&);
Value wendrel_write_wav(Runtime&, const CallArgs&);
Value wendrel_write_frame(Runtime&, const CallArgs&);
Value wendrel_write_midi(Runtime&, const CallArgs&);
Value wendrel_write_world(Runtime&, const CallArgs&);
Value wendrel_write_project(Runtime&, const CallArgs&);
Value wendrel_write_bundle_manifest(Runtime&, const CallArgs&);

// Stand-ins for the rows that reach the outside world, used by fuzzing builds.
Value inert_false(Runtime&, const CallArgs&);
Value inert_true(Runtime&, const CallArgs&);
Value inert_empty_text(Runtime&, const CallArgs&);
}  // namespace builtin

}  // namespace luvex
