// The numeric forms and their machine code: each fast path runs where it should (the run's
// counts say so), computes exactly what the instructions compute, keeps every cap and count, and
// the machine code lives in pages that are never writable and executable at once.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "interp/native/native_tier.h"
#include "interp/ops.h"
#include "interp/runtime.h"
#include "tests/interp/run_program.h"

namespace {

using luvex::testing::Engine;
using luvex::testing::read_back;
using luvex::testing::run_program;

struct Outcome {
  std::string printed;
  luvex::Runtime::Counts counts;
  std::uint64_t loop_steps = 0;
  std::uint64_t serials = 0;
};

Outcome run_with(const std::string& program, bool native, std::uint64_t max_steps = UINT64_MAX,
             luvex::TraceSink* sink = nullptr) {
  std::FILE* out = std::tmpfile();
  luvex::Runtime rt;
  rt.out = out;
  rt.native = native;
  rt.max_steps = max_steps;
  rt.trace = sink;
  luvex::runtime_run(rt, program);
  Outcome r{"", rt.counts, rt.loop_steps, rt.next_serial};
  luvex::runtime_free(rt);
  r.printed = read_back(out);
  return r;
}

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The short way of "%" gives fmod's result bit for bit, on its edges and at random.
TEST(NumericForms, RemainderIsFmod) {
  const double kEdges[] = {0.0, -0.0, 1, -1, 7, -7, 0.5, -2.75, 12, 1e15, -1e15,
                           4503599627370495.0, 4503599627370496.0, 9007199254740993.0, 1e300,
                           0.1, 0.3, 1.0 / 3, -25.75, 2.5e-300, INFINITY, -INFINITY, NAN};
  for (double a : kEdges) {
    for (double b : kEdges) {
      double want = std::fmod(a, b);
      double got = luvex::remainder_of(a, b);
      EXPECT_TRUE(same_bits(want, got) || (std::isnan(want) && std::isnan(got))) << a << " % " << b;
    }
  }
  std::mt19937_64 rng(35);
  std::uniform_real_distribution<double> real(-1e6, 1e6);
  std::uniform_int_distribution<int> divisor(-40, 40);
  for (int k = 0; k < 200000; ++k) {
    double a = k % 3 == 0 ? std::trunc(real(rng)) : real(rng) * (k % 7 == 0 ? 1e9 : 1);
    double b = divisor(rng);
    ASSERT_TRUE(same_bits(std::fmod(a, b), luvex::remainder_of(a, b)) ||
                (std::isnan(std::fmod(a, b)) && std::isnan(luvex::remainder_of(a, b))))
        << a << " % " << b;
  }
}

struct FastPath {
  const char* what;
  std::string program;
  std::string printed;
  std::uint64_t luvex::Runtime::Counts::*count;
};

// Each program makes one fast path run; without machine code the VM's executor takes it.
TEST(NumericForms, EachFastPathRunsAndGivesTheSameOutput) {
  using C = luvex::Runtime::Counts;
  const FastPath cases[] = {
      {"a counting loop with a remainder", "i = 0\ns = 0\nwhile i < 1000:\n  s = s + i * 2 % 7\n  i = i + 1\nprint s\n",
       "2998\n", &C::numeric_loops},
      {"nested loops, an if, and/or/not and built-ins",
       "t = 0\ny = 0\nwhile y < 20:\n  x = 0\n  while x < 20 and not (x > 30 or y < 0):\n"
       "    if abs(x - y) > 3:\n      t = t + sqrt(x * x + y) + min(x, y) - max(-1, pow(x, 0.5))\n"
       "    x = x + 1\n  y = y + 1\nprint t\n",
       "", &C::numeric_loops},
      {"escape times: a comparison of a sum, under and, in a loop entered once a pixel",
       "t = ''\ny = 0\nwhile y < 4:\n  x = 0\n  while x < 5:\n    cr = x * 0.6 - 2.1\n    ci = y * 0.7 - 1.2\n"
       "    zr = 0\n    zi = 0\n    n = 0\n    while n < 40 and zr * zr + zi * zi <= 4:\n"
       "      q = zr * zr - zi * zi + cr\n      zi = 2 * zr * zi + ci\n      zr = q\n      n = n + 1\n"
       "    t = t + n + (n > 3 or not (n != 40)) + ' '\n    x = x + 1\n  y = y + 1\nprint t\n",
       "1false 2false 3false 3false 2false 1false 3false 5true 40true 40true 1false 5true 40true 40true "
       "40true 1false 3false 3false 6true 4true \n",
       &C::numeric_loops},
      {"the sine and cosine of the math bridge in a loop",
       "i = 0\ns = 0\nwhile i < 50:\n  s = s + sin(i * 0.1) * cos(i) + 0 * i\n  i = i + 1\nprint s\n", "",
       &C::numeric_loops},
      {"an inner loop of numbers inside one that builds a text",
       "t = ''\ny = 0\nwhile y < 30:\n  n = 0\n  z = y\n  while n < 40 and z < 1000:\n    z = z * 1.5 + 1\n"
       "    n = n + 1\n  t = t + n + ' '\n  y = y + 1\nprint t\n",
       "", &C::numeric_loops},
      {"recursion on numbers called from the VM",
       "func fib(n):\n  if n < 2:\n    return n\n  return fib(n - 1) + fib(n - 2)\nprint fib(20)\n", "6765\n",
       &C::numeric_calls},
      {"a function with locals and built-ins, called from the VM",
       "func ch(h, s, l, n):\n  k = ((n + h / 30) % 12 + 12) % 12\n  a = s * min(l, 1 - l)\n"
       "  return (l - a * max(-1, min(min(k - 3, 9 - k), 1))) * 255\nt = ''\ni = 0\n"
       "while i < 10:\n  t = t + ch(i * 37, 1, 0.5, 8) + ','\n  i = i + 1\nprint t\n",
       "", &C::numeric_calls},
      {"a loop calling a function that falls off its end hands the line back",
       "func g(n):\n  if n > 2:\n    return n\ni = 0\nt = 0\nwhile i < 5:\n  t = t + g(4 - i)\n  i = i + 1\n"
       "print t\n",
       "7\n", &C::handbacks},
      {"a loop calling a function that recurses deeper than machine code goes",
       "func down(n):\n  if n < 1:\n    return 0\n  return down(n - 1) + 1\ni = 0\nt = 0\n"
       "while i < 3:\n  t = t + down(i * 3000)\n  i = i + 1\nprint t\n",
       "9000\n", &C::numeric_loops},
  };
  for (const FastPath& c : cases) {
    Outcome native = run_with(c.program, true);
    Outcome vm = run_with(c.program, false);
    if (!c.printed.empty()) {
      EXPECT_EQ(native.printed, c.printed) << c.what;
    }
    EXPECT_EQ(native.printed, vm.printed) << c.what;
    EXPECT_EQ(native.printed, run_program(c.program, Engine::Reference)) << c.what;
    EXPECT_GT(vm.counts.*c.count, 0u) << c.what << ": the VM's numeric form did not run";
    EXPECT_GT(native.counts.*c.count, 0u) << c.what << ": the numeric form did not run";
    if (luvex::native_tier_built()) {
      EXPECT_GT(native.counts.native_loops + native.counts.native_calls, 0u) << c.what << ": no machine code ran";
    }
    EXPECT_EQ(vm.counts.native_loops + vm.counts.native_calls, 0u) << c.what;
    // The steps a run counts are the same whichever way its numbers ran.
    EXPECT_EQ(native.loop_steps, vm.loop_steps) << c.what;
    EXPECT_EQ(native.serials, vm.serials) << c.what;
  }
}

// The caps hold in the numeric forms: a loop stops after 1,000,000 runs of its block, inner
// loops too; a run out of steps winds down at the same places.
TEST(NumericForms, CapsAndStepBudgetHold) {
  const std::string capped = "i = 0\nwhile i < 5000000:\n  i = i + 1\nprint i\n"
                             "j = 0\nk = 0\nwhile j < 3:\n  m = 0\n  while 1:\n    m = m + 1\n    k = k + 1\n"
                             "  j = j + 1\nprint k\n";
  Outcome native = run_with(capped, true);
  EXPECT_EQ(native.printed, "1000000\n3000000\n");
  EXPECT_EQ(native.printed, run_with(capped, false).printed);
  const std::string budget =
      "func f(a):\n  return a * 2\ni = 0\nt = 0\nwhile i < 100000:\n  t = t + f(i)\n  i = i + 1\n"
      "print t\nprint i\nj = 0\nwhile j < 100:\n  j = j + 1\nprint j\nprint f(3)\n";
  for (std::uint64_t steps : {0ULL, 1ULL, 2ULL, 50ULL, 777ULL, 5000ULL}) {
    Outcome a = run_with(budget, true, steps);
    Outcome b = run_with(budget, false, steps);
    EXPECT_EQ(a.printed, b.printed) << steps << " steps";
    EXPECT_EQ(a.loop_steps, b.loop_steps) << steps << " steps";
    EXPECT_EQ(a.serials, b.serials) << steps << " steps";
  }
}

// Reads the process's mappings while machine code of the run exists: no mapping may be writable
// and executable at once, and the code is in an anonymous executable mapping.
class MapsReader : public luvex::TraceSink {
 public:
  void report(luvex::TraceEvent event, std::size_t, std::string_view) override {
    if (event != luvex::TraceEvent::LoopCap) return;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
      std::string perms = line.substr(line.find(' ') + 1, 4);
      if (perms[1] == 'w' && perms[2] == 'x') writable_and_executable.push_back(line);
      // An anonymous mapping has no path after its inode.
      if (perms == "r-xp" && line.find('/') == std::string::npos && line.find('[') == std::string::npos) {
        ++anonymous_code;
      }
    }
    ++looked;
  }
  std::vector<std::string> writable_and_executable;
  int anonymous_code = 0;
  int looked = 0;
};

TEST(NumericForms, MachineCodeIsNeverWritableAndExecutable) {
  if (!luvex::native_tier_built()) GTEST_SKIP() << "this build makes no machine code";
  MapsReader reader;
  // The cap is met inside the machine code, which reports it to the trace while it runs.
  Outcome run = run_with("i = 0\nwhile 1:\n  i = i + 1\nprint i\n", true, UINT64_MAX, &reader);
  EXPECT_EQ(run.printed, "1000000\n");
  EXPECT_GT(run.counts.native_loops, 0u);
  ASSERT_EQ(reader.looked, 1);
  EXPECT_TRUE(reader.writable_and_executable.empty()) << reader.writable_and_executable.front();
  EXPECT_GT(reader.anonymous_code, 0);
}

}  // namespace
