// Google Benchmark cases for the math bridge (qor_isn, qor_ics, qor_sin_compat, qor_finite_hash)
// and the two heavy writers: 10 s of 8-voice audio at 44100 Hz and a 512 by 512 frame of 32
// terms, on each path of the series the processor supports (scalar, sse2, avx2). Each writer case
// reports a digest of the file it wrote, so runs and paths can be compared.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mathbridge/qor_mathbridge.h"
#include "mathbridge/series_path.h"
#include "media/qor_wendrel.h"

namespace {

std::vector<double> arguments() {
  std::vector<double> args;
  for (int i = 0; i < 4096; ++i) args.push_back(-200.0 + i * (400.0 / 4096.0));
  return args;
}

template <double (*F)(double)>
void series_case(benchmark::State& state) {
  const std::vector<double> args = arguments();
  for (auto _ : state) {
    double sum = 0.0;
    for (double x : args) sum += F(x);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(args.size()));
}

void BM_isn(benchmark::State& state) { series_case<qor_isn>(state); }
void BM_ics(benchmark::State& state) { series_case<qor_ics>(state); }
void BM_sin_compat(benchmark::State& state) { series_case<qor_sin_compat>(state); }

void BM_finite_hash(benchmark::State& state) {
  const std::vector<std::string> texts = {"print", "wendrel.write_wav", "FiniteInfinity",
                                          "abc|440|120|4|16|M=1.1975807343385265|I=134964356"};
  for (auto _ : state) {
    std::uint64_t h = 0;
    for (const std::string& t : texts) h ^= qor_finite_hash(t.c_str());
    benchmark::DoNotOptimize(h);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}

std::string output_path(const char* name) {
  return (std::filesystem::temp_directory_path() /
          (std::string("bench_libs_") + std::to_string(getpid()) + "_" + name))
      .string();
}

// A 64-bit FNV-1a digest of the file and its size: short numbers to compare runs by.
std::string checksum(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::uint64_t h = 0xCBF29CE484222325ULL;
  std::uint64_t size = 0;
  for (std::istreambuf_iterator<char> it(in), end; it != end; ++it, ++size) {
    h = (h ^ static_cast<unsigned char>(*it)) * 0x100000001B3ULL;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%llu bytes, fnv %016llx", static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(h));
  return text;
}

// The path given by the case's argument for the writer cases; false (and the case skipped) where
// the processor lacks it.
bool on_path(benchmark::State& state) {
  const auto path = static_cast<qor::series::Path>(state.range(0));
  if (!qor::series::choose_path(path)) {
    state.SkipWithError("the processor lacks this path");
    return false;
  }
  return true;
}

void BM_write_wav(benchmark::State& state) {
  if (!on_path(state)) return;
  const std::string path = output_path("tone.wav");
  for (auto _ : state) {
    if (qor_wendrel_write_wav(path.c_str(), 10.0, 220.0, 0.3, 0.5, 0.8, 44100, 8) != 1) {
      state.SkipWithError("write_wav failed");
      break;
    }
  }
  state.SetLabel(qor::series::path_name(qor::series::current_path()) + std::string(", ") +
                 checksum(path));
  qor::series::choose_fastest_path();
  std::filesystem::remove(path);
}

void BM_write_ppm(benchmark::State& state) {
  if (!on_path(state)) return;
  const std::string path = output_path("frame.ppm");
  for (auto _ : state) {
    if (qor_wendrel_write_ppm(path.c_str(), 512, 512, 0.75, 0.5, 0.25, 32) != 1) {
      state.SkipWithError("write_ppm failed");
      break;
    }
  }
  state.SetLabel(qor::series::path_name(qor::series::current_path()) + std::string(", ") +
                 checksum(path));
  qor::series::choose_fastest_path();
  std::filesystem::remove(path);
}

}  // namespace

BENCHMARK(BM_isn);
BENCHMARK(BM_ics);
BENCHMARK(BM_sin_compat);
BENCHMARK(BM_finite_hash);
// The argument is the path: 0 scalar, 1 sse2, 2 avx2.
BENCHMARK(BM_write_wav)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_write_ppm)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
