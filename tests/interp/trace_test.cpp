// The trace: each silent failure of a run reaches the sink, with the line of the program text it
// happened on, and a run with a sink prints exactly what it prints without one.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "interp/runtime.h"
#include "tests/interp/run_program.h"

namespace {

using luvex::TraceEvent;

// One report as the tests compare it. The defaulted equality covers all three fields, so a single
// EXPECT_EQ checks event, line and detail together.
struct Reported {
  TraceEvent event;
  std::size_t line;
  std::string detail;
  bool operator==(const Reported&) const = default;
};

class Recorder : public luvex::TraceSink {
 public:
  void report(TraceEvent event, std::size_t line, std::string_view detail) override {
    // The view is copied into an owned string, because the tests read `seen` after runtime_free,
    // when the characters behind the view may be gone.
    seen.push_back(Reported{event, line, std::string(detail)});
  }
  std::vector<Reported> seen;
};

struct Traced {
  std::vector<Reported> seen;
  std::string printed;
};

// Runs the program with its output going to a temporary file and returns the reports beside the
// printed text. Without a sink, `seen` stays empty and only `printed` means anything. The limits
// default to the real ones, and tests lower them to reach a limit in a few steps.
Traced run_traced(const std::string& program, long loop_runs = luvex::kMaxLoopRuns,
                  int call_depth = luvex::kMaxCallDepth, bool with_sink = true) {
  Recorder recorder;
  std::FILE* out = std::tmpfile();
  luvex::Runtime rt;
  rt.out = out;
  // The runtime keeps a plain pointer to this local recorder, so the recorder is declared first
  // and lives until after runtime_free.
  if (with_sink) rt.trace = &recorder;
  rt.max_loop_runs = loop_runs;
  rt.max_call_depth = call_depth;
  luvex::runtime_run(rt, program);
  luvex::runtime_free(rt);
  return Traced{recorder.seen, luvex::testing::read_back(out)};
}

struct Case {
  const char* what;
  std::string program;
  Reported expected;
};

TEST(Trace, EachSilentFailureIsReportedOnItsLine) {
  std::string many_vars;
  for (int i = 0; i < 507; ++i) many_vars += "v" + std::to_string(i) + " = 1\n";
  std::string many_lines(8192, '\n');  // empty lines load nothing but count in the text
  for (int i = 0; i < 8192; ++i) many_lines += "x = 1\n";
  std::string many_funcs;
  for (int i = 0; i < 128; ++i) many_funcs += "func f" + std::to_string(i) + "():\n  return 1\n";
  std::string long_chain = "x = 1\nprint x";
  for (int i = 0; i < 100; ++i) long_chain += " * x";
  long_chain += " * nope\n";
  std::string params = "p0";
  // p0 to p24 make 25 parameters. The report names the function, not the parameter that was
  // dropped.
  for (int i = 1; i < 25; ++i) params += ", p" + std::to_string(i);
  const Case cases[] = {
      {"a name no variable has", "x = 1\n\nprint x + nope\n", {TraceEvent::UndefinedName, 2, "nope"}},
      {"a name no variable has, far along a chain", long_chain, {TraceEvent::UndefinedName, 1, "nope"}},
      {"a call that reaches nothing", "y = missing(1, 2)\n", {TraceEvent::UnknownCall, 0, "missing"}},
      {"a built-in of boolean result gave false", "ok = fs.exists('no/such/file')\n",
       {TraceEvent::BuiltinRefused, 0, "fs.exists"}},
      {"a built-in of number result gave NaN", "\n\nr = sqrt(-1)\n", {TraceEvent::BuiltinRefused, 2, "sqrt"}},
      {"a built-in of number result gave NaN in a loop of numbers",
       "i = 0\nwhile i < 2:\n  r = sqrt(0 - i)\n  i = i + 1\n", {TraceEvent::BuiltinRefused, 2, "sqrt"}},
      {"the loop cap", "i = 0\nwhile 1:\n  i = i + 1\n", {TraceEvent::LoopCap, 1, ""}},
      {"the cap of a counting loop", "\ni = 0\nwhile i < 9:\n  i = i + 1\n  j = i * 2\n",
       {TraceEvent::LoopCap, 2, ""}},
      {"the call depth limit", "func down(n):\n  return down(n + 1)\nprint down(0)\n",
       {TraceEvent::DepthLimit, 1, "down"}},
      {"the 513th variable", many_vars + "extra = 2\n", {TraceEvent::VarDropped, 507, "extra"}},
      {"lines past the 8,192nd", many_lines + "dropped = 1\n", {TraceEvent::LineDropped, 16384, ""}},
      {"the 129th function", many_funcs + "func late():\n  return 2\n",
       {TraceEvent::FuncDropped, 256, "late"}},
      {"the 25th parameter", "func wide(" + params + "):\n  return 1\n",
       {TraceEvent::ParamDropped, 0, "wide"}},
  };
  for (const Case& c : cases) {
    // Five loop runs and three nested calls. The sqrt loop stays under the cap with two runs, and
    // only the second, sqrt(-1), gives NaN.
    Traced traced = run_traced(c.program, 5, 3);
    // An assertion, since the next line reads seen[0]. The exact count also catches a failure that
    // is reported twice.
    ASSERT_EQ(traced.seen.size(), 1u) << c.what;
    EXPECT_EQ(traced.seen[0], c.expected) << c.what << ": line " << traced.seen[0].line
                                          << ", detail '" << traced.seen[0].detail << "'";
  }
}

TEST(Trace, EachRunOfALoopMeetsTheDepthLimitOfItsCall) {
  // a, b and c use up the three levels, so every call of `one` from the loop is refused and counts
  // as 0. n then goes 1, 2, 3: three runs, three reports. Had `one` run, n would go 1, 12 and
  // print 12.
  Traced traced = run_traced(
      "func one(x):\n  return x * 10\nfunc a(n):\n  return b(n)\nfunc b(n):\n  return c(n)\n"
      "func c(n):\n  while n < 3:\n    n = n + 1 + one(n)\n  return n\nprint a(0)\n",
      luvex::kMaxLoopRuns, 3);
  EXPECT_EQ(traced.printed, "3\n");
  ASSERT_EQ(traced.seen.size(), 3u);
  EXPECT_EQ(traced.seen[2], (Reported{TraceEvent::DepthLimit, 8, "one"}));
}

TEST(Trace, AProgramWithoutFailuresReportsNothing) {
  Traced traced = run_traced("func f(a):\n  return a * 2\nx = f(3)\nwhile x < 9:\n  x = x + 1\n"
                             "print x + ' ' + str(x)\n");
  EXPECT_TRUE(traced.seen.empty());
  EXPECT_EQ(traced.printed, "9 9\n");
}

TEST(Trace, ASinkChangesNothingThatRuns) {
  std::string program =
      "func f(n):\n  if n < 1:\n    return missing(n)\n  return f(n - 1) + undefined_name\n"
      "print f(4)\ni = 0\nwhile i < 100:\n  i = i + 1\nprint i\nprint sqrt(-1)\n";
  // Depth 3 admits f(4), f(3) and f(2), and the refused f(1) never reaches `missing`. That gives
  // one depth report, three undefined names, one loop cap and one refused sqrt: six in all.
  Traced traced = run_traced(program, 50, 3);
  EXPECT_EQ(traced.printed, run_traced(program, 50, 3, false).printed);
  EXPECT_EQ(traced.printed, "0\n50\n-nan\n");
  // f(1) meets the depth limit; each f reads the undefined name; the loop stops at its cap.
  EXPECT_EQ(traced.seen.size(), 6u);
}

}  // namespace
