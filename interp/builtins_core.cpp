// The core built-ins: math bridge wrappers, numeric functions, the ot.* family, text conversion,
// word search, and access to the environment, files, the console and the clock.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "interp/builtins.h"
#include "interp/token_search.h"
#include "mathbridge/qor_mathbridge.h"
#include "media/output_file.h"
#include "prep/source_files.h"

namespace luvex::builtin {
namespace {

constexpr std::size_t kScratchBytes = 4096;  // caps lower and input at 4,095 bytes

Value number(double n) { return Value::number(n); }

double clamp_unit(double y) {
  if (y > 1) return 1;
  if (y < -1) return -1;
  return y;  // a NaN stays NaN
}

}  // namespace

Value isn(Runtime&, const CallArgs& a) { return number(qor_isn(a.first_num())); }
Value ics(Runtime&, const CallArgs& a) { return number(qor_ics(a.first_num())); }
Value isx(Runtime&, const CallArgs& a) { return number(qor_isx(a.first_num())); }
Value isy(Runtime&, const CallArgs& a) { return number(qor_isy(a.first_num())); }
Value sin(Runtime&, const CallArgs& a) { return number(qor_sin_compat(a.first_num())); }
Value cos(Runtime&, const CallArgs& a) { return number(qor_cos_compat(a.first_num())); }

// A cosine below 1e-15 in magnitude gives an infinity with the sign of the sine, never a huge
// finite quotient.
Value tan(Runtime&, const CallArgs& a) {
  double x = a.first_num();
  double c = qor_cos_compat(x);
  if (std::fabs(c) < 1e-15) {
    return number(qor_sin_compat(x) >= 0 ? std::numeric_limits<double>::infinity()
                                         : -std::numeric_limits<double>::infinity());
  }
  return number(qor_sin_compat(x) / c);
}

Value isn_inv(Runtime&, const CallArgs& a) {
  return number(2 * std::asin(clamp_unit(a.first_num() * 0.5)));
}

Value ics_inv(Runtime&, const CallArgs& a) {
  return number(2 * std::acos(clamp_unit(a.first_num() * 0.5)));
}

Value meum_residual(Runtime&, const CallArgs& a) { return number(qor_meum_residual(a.first_num())); }

Value eqr_z(Runtime&, const CallArgs& a) {
  return number(qor_eqr_z(a.number(0), a.number(1), a.number(2)));
}

// Truncated toward zero to 64 bits; NaN and values outside that range give -2^63.
Value finite_index(Runtime&, const CallArgs& a) {
  double x = std::trunc(a.first_num());
  std::int64_t i = std::numeric_limits<std::int64_t>::min();
  if (x >= -9223372036854775808.0 && x < 9223372036854775808.0) i = static_cast<std::int64_t>(x);
  return number(static_cast<double>(qor_finite_index(i)));
}

Value finite_hash(Runtime&, const CallArgs& a) {
  return number(static_cast<double>(qor_finite_hash(a.text(0).c_str())));
}

Value grep_count(Runtime&, const CallArgs& a) {
  return number(token_count_exact(a.text(0), a.text(1), 0));
}

Value compile_grep_count(Runtime& rt, const CallArgs& a) {
  return number(token_count_exact(rt.source, a.text(0), 0));
}

Value compile_grep_first(Runtime& rt, const CallArgs& a) {
  return number(token_count_exact(rt.source, a.text(0), 1));
}

Value abs(Runtime&, const CallArgs& a) { return number(std::fabs(a.first_num())); }
Value sqrt(Runtime&, const CallArgs& a) { return number(std::sqrt(a.first_num())); }
Value pow(Runtime&, const CallArgs& a) { return number(std::pow(a.number(0), a.number(1))); }
Value min(Runtime&, const CallArgs& a) { return number(std::fmin(a.number(0), a.number(1))); }
Value max(Runtime&, const CallArgs& a) { return number(std::fmax(a.number(0), a.number(1))); }
Value num(Runtime&, const CallArgs& a) { return number(a.number(0)); }

Value str(Runtime&, const CallArgs& a) {
  if (a[0].is_str()) return Value::string(std::string(a[0].text()));
  return Value::string(text_form(a[0]));
}

Value lower(Runtime&, const CallArgs& a) {
  std::string_view text = a.text(0);
  std::string folded(text.substr(0, kScratchBytes - 1));
  for (char& ch : folded) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return Value::string(std::move(folded));
}

Value env_get(Runtime&, const CallArgs& a) {
  if (!a[0].is_str()) return Value::string(std::string());
  // No variable has an empty name or one holding "=": the C library would match "A=B" as the
  // variable A whose value starts with "B=".
  const std::string& name = a.text(0);
  if (name.empty() || name.find('=') != std::string::npos) return Value::string(std::string());
  const char* value = std::getenv(name.c_str());
  return Value::string(std::string(value != nullptr ? value : ""));
}

Value fs_exists(Runtime&, const CallArgs& a) {
  if (!a[0].is_str()) return Value::boolean(false);
  struct stat st;
  return Value::boolean(::stat(a.text(0).c_str(), &st) == 0);
}

Value fs_read_text(Runtime&, const CallArgs& a) {
  std::optional<std::string> content = read_all(a.text(0));
  if (!content) return Value::string(std::string());
  std::size_t nul = content->find('\0');
  if (nul != std::string::npos) content->resize(nul);
  return Value::string(std::move(*content));
}

// The text is written whole, and replaces the old file only then; a write, flush or close that
// fails yields false, so a full disk is never reported as success.
Value fs_write_text(Runtime&, const CallArgs& a) {
  const std::string& content = a.text(1);
  wendrel::ReplacedFile file(a.text(0).c_str(), content.size());
  if (file.stream() == nullptr) return Value::boolean(false);
  bool ok = std::fwrite(content.data(), 1, content.size(), file.stream()) == content.size();
  return Value::boolean(file.commit(ok));
}

// A string prompt is written without a line end; one line of at most 4,095 bytes is read and cut
// at its first carriage return or line feed. End of input gives the empty text.
Value input(Runtime& rt, const CallArgs& a) {
  if (a.has_arg() && a[0].is_str()) {
    std::string_view prompt = a[0].text();
    std::fwrite(prompt.data(), 1, prompt.size(), rt.out);
    std::fflush(rt.out);
  }
  char buf[kScratchBytes];
  if (std::fgets(buf, sizeof buf, stdin) == nullptr) return Value::string(std::string());
  std::string_view line(buf);
  line = line.substr(0, line.find_first_of("\r\n"));
  return Value::string(std::string(line));
}

// One nanosleep of d seconds; a negative d waits nothing, and a wait that cannot be expressed
// (NaN, too many seconds) returns at once.
Value sleep(Runtime&, const CallArgs& a) {
  double d = a.first_num();
  if (d < 0) d = 0;
  if (!(d < 9223372036854775807.0)) return Value::boolean(true);
  std::int64_t whole = static_cast<std::int64_t>(d);
  timespec wait{};
  wait.tv_sec = static_cast<time_t>(whole);
  wait.tv_nsec = static_cast<long>((d - static_cast<double>(whole)) * 1e9);
  nanosleep(&wait, nullptr);
  return Value::boolean(true);
}

// Two zeros give 1, and two negative numbers give a negative product.
Value ot_mul(Runtime&, const CallArgs& a) {
  double x = a.number(0);
  double y = a.number(1);
  if (x == 0 && y == 0) return number(1);
  if (x < 0 && y < 0) return number(-(std::fabs(x) * std::fabs(y)));
  return number(x * y);
}

Value ot_div(Runtime&, const CallArgs& a) {
  double y = a.number(1);
  if (y == 0) return number(std::numeric_limits<double>::quiet_NaN());
  return number(a.number(0) / y);
}

Value ot_pow(Runtime&, const CallArgs& a) { return number(std::pow(a.number(0), a.number(1))); }

Value ot_root(Runtime&, const CallArgs& a) {
  return number(std::pow(a.number(0), 1 / a.number(1)));
}

Value ot_phase(Runtime&, const CallArgs& a) { return number(std::fmod(a.number(0), a.number(1))); }

Value inert_false(Runtime&, const CallArgs&) { return Value::boolean(false); }
Value inert_true(Runtime&, const CallArgs&) { return Value::boolean(true); }
Value inert_empty_text(Runtime&, const CallArgs&) { return Value::string(std::string()); }

}  // namespace luvex::builtin
