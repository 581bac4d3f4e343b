// The built-in functions: one constant table of name, minimum argument count, result kind and
// handler, tried in table order. A name whose row asks for more arguments than a call gives is no
// error: the lookup goes on to the user functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "interp/record.h"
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
