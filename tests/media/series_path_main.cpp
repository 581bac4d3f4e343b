// The media tests' main. With --series-path=scalar, sse2 or avx2 every writer in the tests runs on
// that path of the series instead of the fastest the processor has; a path the processor lacks
// fails the run. With --threads=N the writers make each file on N threads instead of one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "mathbridge/series_path.h"
#include "media/qor_wendrel.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  constexpr std::string_view kOption = "--series-path=";
  constexpr std::string_view kThreads = "--threads=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with(kThreads)) {
      qor_wendrel_set_threads(std::atoi(argv[i] + kThreads.size()));
      continue;
    }
    if (!arg.starts_with(kOption)) continue;
    bool chosen = false;
    for (auto path : {qor::series::Path::kScalar, qor::series::Path::kSse2,
                      qor::series::Path::kAvx2}) {
      if (arg.substr(kOption.size()) == qor::series::path_name(path)) {
        chosen = qor::series::choose_path(path);
      }
    }
    if (!chosen) {
      std::fprintf(stderr, "%s: no such path on this processor\n", argv[i]);
      return 1;
    }
  }
  return RUN_ALL_TESTS();
}
