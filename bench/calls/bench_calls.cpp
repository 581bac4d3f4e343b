// User-function calls with a growing number of live variables in the caller: the undo log makes
// a call cost what its body changes, not what the caller holds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "interp/runtime.h"

namespace {

std::string program(int live_vars, int calls) {
  std::string text = "func mix(a, b):\n  return a * 2 + b\n";
  for (int v = 0; v < live_vars; ++v) text.append("v").append(std::to_string(v)).append(" = 'text'\n");
  text.append("i = 0\nwhile i < ").append(std::to_string(calls));
  text.append(":\n  x = mix(i, 1)\n  i = i + 1\n");
  return text;
}

void BM_CallsWithLiveVariables(benchmark::State& state) {
  const int live = static_cast<int>(state.range(0));
  const std::string text = program(live, 100000);
  luvex::Runtime rt;
  for (auto _ : state) {
    luvex::runtime_run(rt, text);
    luvex::runtime_free(rt);
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_CallsWithLiveVariables)->Arg(0)->Arg(20)->Arg(200)->Arg(490)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
