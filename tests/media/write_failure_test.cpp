// A writer whose output fails stops there: it returns 0 at once instead of computing the rest of
// a file that can no longer be written.
#include <gtest/gtest.h>

#include <filesystem>

#include "media/qor_wendrel.h"

namespace {

// /dev/full opens, and every write to it fails. The sizes would keep the writers busy for many
// minutes if they went on computing after the first failed write.
TEST(WriteFailure, WritersStopAtTheFirstFailedWrite) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(qor_wendrel_write_wav("/dev/full", 40000.0, 440.0, 0.3, 0.5, 0.8, 44100, 64), 0);
  EXPECT_EQ(qor_wendrel_write_ppm("/dev/full", 40000, 40000, 0.5, 0.25, 0.1, 64), 0);
}

}  // namespace
