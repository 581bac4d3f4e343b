// Proves that the fast number forms are printf's "%.15g" and strtod's reading byte for byte, and
// times both against the C library. Usage: number_identity [--count N] [--seed S] [--quiet]
//
// The values: random bit patterns (NaNs of every sign and payload, infinities, subnormals
// included), integers of every size, the neighbours of every power of ten (where "%.15g" changes
// between its plain and its exponent form and where rounding carries into a new digit), and
// subnormals. The texts: the "%.15g" and "%.17g" forms of those values, and texts built from
// every prefix rule strtod has: blanks, signs, digits with and without a point and an exponent,
// trailing bytes, long digit runs, hexadecimal numbers, "inf", "infinity" and "nan" spellings.
// The exit status is 1 at the first difference, which is printed.
#include <bit>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/number_text.h"

namespace {

using luvex::kNumberTextMax;

std::mt19937_64 g_random;

std::uint64_t bits_of(double d) { return std::bit_cast<std::uint64_t>(d); }

double random_bits() { return std::bit_cast<double>(g_random()); }

double random_integer() {
  int digits = static_cast<int>(g_random() % 19);
  std::int64_t limit = 1;
  for (int i = 0; i < digits; ++i) limit *= 10;
  auto n = static_cast<double>(static_cast<std::int64_t>(g_random() % static_cast<std::uint64_t>(limit)));
  return (g_random() & 1) != 0 ? -n : n;
}

// A power of ten from 1e-330 to 1e310, moved a few units in the last place either way.
double near_power_of_ten() {
  int exponent = static_cast<int>(g_random() % 641) - 330;
  double p = std::pow(10.0, exponent);
  std::int64_t steps = static_cast<std::int64_t>(g_random() % 9) - 4;
  std::uint64_t b = bits_of(p) + static_cast<std::uint64_t>(steps);
  double d = std::bit_cast<double>(b);
  // A 15-digit run of nines rounds up into the next power of ten.
  if ((g_random() & 3) == 0) d = (1.0 - 1e-15 * static_cast<double>(g_random() % 11)) * p;
  return (g_random() & 1) != 0 ? -d : d;
}

double subnormal() {
  std::uint64_t b = g_random() & ((1ULL << 52) - 1);
  if ((g_random() & 1) != 0) b |= 1ULL << 63;
  return std::bit_cast<double>(b);
}

// A short decimal with few digits, as scripts compute them.
double plain_decimal() {
  double n = static_cast<double>(g_random() % 2000001) - 1000000.0;
  return n / std::pow(10.0, static_cast<int>(g_random() % 8));
}

double next_value(std::uint64_t i) {
  switch (i % 5) {
    case 0: return random_bits();
    case 1: return random_integer();
    case 2: return near_power_of_ten();
    case 3: return subnormal();
    default: return plain_decimal();
  }
}

const char* const kBlanks[] = {"", "", "", " ", "  ", "\t", "\n ", "\v\f\r"};
const char* const kSigns[] = {"", "", "", "-", "+", "--", "+-", "-+"};
const char* const kTails[] = {"", "", "", "x", " 1", "e", "e+", "E-", "e5", ".", "..5", "abc", "p3",
                              "(", ")", "0x", "_1"};
const char* const kWords[] = {"inf", "INF", "Inf", "infinity", "INFINITY", "infinit", "infx",
                              "nan", "NAN", "nAn", "nan()", "nan(123)", "nan(0x7f)", "nan(abc_1)",
                              "nan(", "nan(1", "na", "in", "i", "n", "0x", "0X", "0x.", "0xg",
                              "0x1p", "0x1p+", "0x1P-3", "0X1.8p1", "0x.8", "0x1.fffffffffffffp1023",
                              "0x1p-1074", "0x1p-1075", "0x1p1024", "0xABCdef.01p-4", ".", "e5",
                              "", "0", "00", "0.", ".0", "0e", "0e0", "1e400", "1e-400", "1e-320",
                              "2.4703282292062327e-324", "2.4703282292062328e-324",
                              "1.7976931348623157e308", "1.7976931348623159e308", "4.9e-324"};

std::string random_digits(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('0' + g_random() % 10);
  return s;
}

// A text for strtod: one of the forms above with blanks, a sign and trailing bytes around it.
std::string next_text(std::uint64_t i, double value) {
  char buf[64];
  std::string body;
  switch (i % 6) {
    case 0: std::snprintf(buf, sizeof buf, "%.17g", value); body = buf; break;
    case 1: std::snprintf(buf, sizeof buf, "%.15g", value); body = buf; break;
    case 2: body = kWords[g_random() % std::size(kWords)]; break;
    case 3: std::snprintf(buf, sizeof buf, "%a", value); body = buf; break;
    case 4: {
      // Long runs of digits, around a point, with an exponent: the halfway cases need them all.
      std::snprintf(buf, sizeof buf, "%.17g", value);
      body = buf;
      std::size_t e = body.find('e');
      std::string exponent = e == std::string::npos ? "" : body.substr(e);
      if (e != std::string::npos) body.resize(e);
      if (body.find('.') == std::string::npos && body.find('n') == std::string::npos) body += '.';
      body += (g_random() & 1) != 0 ? "5" + std::string(g_random() % 40, '0') + "1"
                                    : random_digits(g_random() % 800);
      body += exponent;
      break;
    }
    default: {
      std::string mantissa = random_digits(1 + g_random() % 20);
      if ((g_random() & 1) != 0) mantissa.insert(g_random() % (mantissa.size() + 1), ".");
      body = mantissa;
      if ((g_random() & 1) != 0) {
        body += (g_random() & 1) != 0 ? "e" : "E";
        body += kSigns[g_random() % 5];
        body += std::to_string(static_cast<int>(g_random() % 700) - 350);
      }
      break;
    }
  }
  // The printed forms carry their own sign; a second one is another prefix case.
  return std::string(kBlanks[g_random() % std::size(kBlanks)]) + kSigns[g_random() % std::size(kSigns)] +
         body + kTails[g_random() % std::size(kTails)];
}

bool check_form(double d) {
  char expected[64];
  int n = std::snprintf(expected, sizeof expected, "%.15g", d);
  char got[kNumberTextMax];
  std::size_t len = luvex::write_number_g15(got, d);
  if (static_cast<std::size_t>(n) == len && std::memcmp(expected, got, len) == 0) return true;
  std::printf("FORM DIFFERS for bits %016" PRIx64 ": printf \"%s\", ours \"%.*s\"\n", bits_of(d),
              expected, static_cast<int>(len), got);
  return false;
}

bool check_read(const std::string& text) {
  char* end = nullptr;
  double expected = std::strtod(text.c_str(), &end);
  std::size_t used = 0;
  double got = luvex::read_number(text, &used);
  auto expected_used = static_cast<std::size_t>(end - text.c_str());
  if (bits_of(expected) == bits_of(got) && used == expected_used) return true;
  std::printf("READ DIFFERS for \"%s\": strtod %016" PRIx64 " after %zu bytes, ours %016" PRIx64
              " after %zu\n", text.c_str(), bits_of(expected), expected_used, bits_of(got), used);
  return false;
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The two ways side by side on one batch, so a shared machine's noise falls on both alike.
struct Timing {
  double c_library_ms = 0;
  double ours_ms = 0;
};

void time_forms(const std::vector<double>& values, Timing& t, std::size_t& sink) {
  char buf[64];
  auto start = std::chrono::steady_clock::now();
  for (double d : values) sink += static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%.15g", d));
  t.c_library_ms += ms_since(start);
  start = std::chrono::steady_clock::now();
  for (double d : values) sink += luvex::write_number_g15(buf, d);
  t.ours_ms += ms_since(start);
}

void time_reads(const std::vector<std::string>& texts, Timing& t, double& sink) {
  auto start = std::chrono::steady_clock::now();
  for (const std::string& s : texts) sink += std::strtod(s.c_str(), nullptr);
  t.c_library_ms += ms_since(start);
  start = std::chrono::steady_clock::now();
  for (const std::string& s : texts) sink += luvex::read_number(s);
  t.ours_ms += ms_since(start);
}

void report(const char* what, std::uint64_t count, const Timing& t) {
  std::printf("%-44s %12" PRIu64 " values  C library %9.1f ms  ours %9.1f ms  %5.2fx faster\n", what,
              count, t.c_library_ms, t.ours_ms, t.c_library_ms / t.ours_ms);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t count = 100'000'000;
  std::uint64_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) count = std::strtoull(argv[++i], nullptr, 10);
    else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
  }
  g_random.seed(seed);

  // Half the values are checked as numbers printed, half as texts read.
  constexpr std::size_t kBatch = 100'000;
  std::vector<double> values;
  std::vector<std::string> texts;
  std::vector<double> script_values;
  Timing all_forms, script_forms, script_reads;
  Timing kind_reads[6];
  std::uint64_t kind_counts[6] = {};
  std::vector<std::string> kind_texts[6];
  std::size_t size_sink = 0;
  double number_sink = 0;
  std::uint64_t forms = 0, reads = 0, script_count = 0;
  for (std::uint64_t done = 0; done < count;) {
    values.clear();
    texts.clear();
    script_values.clear();
    for (std::size_t i = 0; i < kBatch && done < count; ++i, done += 2) {
      double d = next_value(done / 2);
      values.push_back(d);
      texts.push_back(next_text(done / 2, d));
      if ((done / 2) % 5 == 1 || (done / 2) % 5 == 4) script_values.push_back(d);
    }
    for (double d : values) {
      if (!check_form(d)) return 1;
    }
    for (const std::string& s : texts) {
      if (!check_read(s)) return 1;
    }
    forms += values.size();
    script_count += script_values.size();
    reads += texts.size();
    time_forms(values, all_forms, size_sink);
    for (auto& k : kind_texts) k.clear();
    for (std::size_t i = 0; i < texts.size(); ++i) kind_texts[((done - 2 * texts.size()) / 2 + i) % 6].push_back(texts[i]);
    for (int k = 0; k < 6; ++k) {
      time_reads(kind_texts[k], kind_reads[k], number_sink);
      kind_counts[k] += kind_texts[k].size();
    }
    // What scripts print and read most: integers and short decimals, and their printed forms.
    std::vector<std::string> script_texts;
    char buf[64];
    for (double d : script_values) {
      std::snprintf(buf, sizeof buf, "%.15g", d);
      script_texts.emplace_back(buf);
    }
    time_forms(script_values, script_forms, size_sink);
    time_reads(script_texts, script_reads, number_sink);
  }
  std::printf("identical: %" PRIu64 " \"%%.15g\" forms and %" PRIu64 " strtod readings (seed %" PRIu64
              ")\n", forms, reads, seed);
  report("\"%.15g\" of all kinds of values", forms, all_forms);
  const char* const kKinds[] = {"strtod of \"%.17g\" forms with prefixes", "strtod of \"%.15g\" forms with prefixes",
                                "strtod of words and edge texts", "strtod of \"%a\" forms",
                                "strtod of runs of up to 800 digits", "strtod of random decimals"};
  Timing all_reads;
  for (int k = 0; k < 6; ++k) {
    report(kKinds[k], kind_counts[k], kind_reads[k]);
    all_reads.c_library_ms += kind_reads[k].c_library_ms;
    all_reads.ours_ms += kind_reads[k].ours_ms;
  }
  report("strtod of all kinds of texts", reads, all_reads);
  report("\"%.15g\" of integers and short decimals", script_count, script_forms);
  report("strtod of their \"%.15g\" forms", script_count, script_reads);
  std::printf("(checksums %zu %g)\n", size_sink, number_sink);
  return 0;
}
