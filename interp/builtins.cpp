// The dispatch table of the built-in functions and the shared argument conversions.
#include "interp/builtins.h"

#include <array>
#include <cmath>
#include <limits>

namespace luvex {

const std::string& CallArgs::text(std::size_t k) const {
  return args_[k].stored_text();
}

std::int32_t CallArgs::integer(std::size_t k) const {
  double n = std::trunc(number(k));
  if (!(n >= -2147483648.0 && n <= 2147483647.0)) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(n);
}

namespace {

using namespace builtin;

#ifdef LUVEX_INERT_OUTSIDE_WORLD
// Fuzzing builds: no script may touch files, the console, the clock or the environment, so those
// rows answer as the outside world answers when it refuses (false, the empty text), and sleep
// returns at once.
#define OUTSIDE(handler, inert) (&inert)
#else
#define OUTSIDE(handler, inert) (&handler)
#endif

// ORDER: the rows are tried in this order; a name that appears in a row whose minimum a call
// does not meet goes on to the user functions.
constexpr std::array kBuiltins{
    Builtin{"isn", "", 0, Kind::Num, &isn},
    Builtin{"ics", "", 0, Kind::Num, &ics},
    Builtin{"isx", "", 0, Kind::Num, &isx},
    Builtin{"isy", "", 0, Kind::Num, &isy},
    Builtin{"sin", "series_sin", 0, Kind::Num, &builtin::sin},
    Builtin{"cos", "series_cos", 0, Kind::Num, &builtin::cos},
    Builtin{"tan", "", 0, Kind::Num, &builtin::tan},
    Builtin{"isn_inv", "isn.inverse", 0, Kind::Num, &isn_inv},
    Builtin{"ics_inv", "ics.inverse", 0, Kind::Num, &ics_inv},
    Builtin{"meum.residual", "", 0, Kind::Num, &meum_residual},
    Builtin{"eqr.z", "", 3, Kind::Num, &eqr_z},
    Builtin{"finite.index", "", 0, Kind::Num, &finite_index},
    Builtin{"finite.hash", "", 1, Kind::Num, &finite_hash},
    Builtin{"grep.count", "", 2, Kind::Num, &grep_count},
    Builtin{"compile.grep_count", "", 1, Kind::Num, &compile_grep_count},
    Builtin{"compile.grep_first", "", 1, Kind::Num, &compile_grep_first},
    Builtin{"abs", "", 0, Kind::Num, &builtin::abs},
    Builtin{"sqrt", "", 0, Kind::Num, &builtin::sqrt},
    Builtin{"pow", "", 2, Kind::Num, &builtin::pow},
    Builtin{"min", "", 2, Kind::Num, &builtin::min},
    Builtin{"max", "", 2, Kind::Num, &builtin::max},
    Builtin{"str", "", 1, Kind::Str, &str},
    Builtin{"num", "", 1, Kind::Num, &num},
    Builtin{"lower", "", 1, Kind::Str, &lower},
    Builtin{"env.get", "", 1, Kind::Str, OUTSIDE(env_get, inert_empty_text)},
    Builtin{"fs.exists", "", 1, Kind::Bool, OUTSIDE(fs_exists, inert_false)},
    Builtin{"fs.read_text", "", 1, Kind::Str, OUTSIDE(fs_read_text, inert_empty_text)},
    Builtin{"fs.write_text", "", 2, Kind::Bool, OUTSIDE(fs_write_text, inert_false)},
    Builtin{"audio.write_groove_wav", "", 6, Kind::Bool, OUTSIDE(audio_write_groove_wav, inert_false)},
    Builtin{"wendrel.abi_version", "", 0, Kind::Num, &wendrel_abi_version},
    Builtin{"wendrel.fingerprint", "", 5, Kind::Num, &wendrel_fingerprint},
    Builtin{"wendrel.fingerprint_hex", "", 5, Kind::Str, &wendrel_fingerprint_hex},
    Builtin{"wendrel.canonical_hz", "", 4, Kind::Num, &wendrel_canonical_hz},
    Builtin{"wendrel.write_wav", "", 8, Kind::Bool, OUTSIDE(wendrel_write_wav, inert_false)},
    Builtin{"wendrel.write_frame", "", 7, Kind::Bool, OUTSIDE(wendrel_write_frame, inert_false)},
    Builtin{"wendrel.write_midi", "", 5, Kind::Bool, OUTSIDE(wendrel_write_midi, inert_false)},
    Builtin{"wendrel.write_world", "", 5, Kind::Bool, OUTSIDE(wendrel_write_world, inert_false)},
    Builtin{"wendrel.write_project", "", 8, Kind::Bool, OUTSIDE(wendrel_write_project, inert_false)},
    Builtin{"wendrel.write_bundle_manifest", "", 7, Kind::Bool, OUTSIDE(wendrel_write_bundle_manifest, inert_false)},
    Builtin{"input", "", 0, Kind::Str, OUTSIDE(input, inert_empty_text)},
    Builtin{"sleep", "", 0, Kind::Bool, OUTSIDE(builtin::sleep, inert_true)},
    Builtin{"ot.mul", "", 2, Kind::Num, &ot_mul},
    Builtin{"ot.div", "", 2, Kind::Num, &ot_div},
    Builtin{"ot.pow", "", 2, Kind::Num, &ot_pow},
    Builtin{"ot.root", "", 2, Kind::Num, &ot_root},
    Builtin{"ot.phase", "", 2, Kind::Num, &ot_phase},
};

#undef OUTSIDE

}  // namespace

const Builtin* find_builtin(std::string_view name) {
  if (name.empty()) return nullptr;
  for (const Builtin& row : kBuiltins) {
    if (row.name == name || (!row.alias.empty() && row.alias == name)) return &row;
  }
  return nullptr;
}

std::span<const Builtin> builtin_table() { return kBuiltins; }

}  // namespace luvex
