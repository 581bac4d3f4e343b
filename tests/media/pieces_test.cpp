// make_in_order on its own: every piece put once and in order whatever the number of threads, and
// a put that returns false ends the work with no later piece put and few made.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/pieces.h"

namespace {

class Threads {
 public:
  explicit Threads(int n) : before_(wendrel::thread_count()) { wendrel::set_thread_count(n); }
  ~Threads() { wendrel::set_thread_count(before_); }
  Threads(const Threads&) = delete;
  Threads& operator=(const Threads&) = delete;

 private:
  int before_;
};

// Piece i holds i and is i % 5 + 8 bytes long.
std::size_t make_piece(std::uint64_t i, unsigned char* bytes) {
  std::memcpy(bytes, &i, sizeof i);
  return i % 5 + 8;
}

TEST(Pieces, PutInOrderOnAnyNumberOfThreads) {
  for (int threads : {1, 2, 4, 16}) {
    for (std::uint64_t count : {0, 1, 3, 500}) {
      const Threads on(threads);
      std::atomic<std::uint64_t> made{0};
      std::vector<std::uint64_t> put;
      wendrel::make_in_order(
          count, 16,
          [&](std::uint64_t i, unsigned char* bytes) {
            ++made;
            return make_piece(i, bytes);
          },
          [&](const unsigned char* bytes, std::size_t size) {
            std::uint64_t i;
            std::memcpy(&i, bytes, sizeof i);
            EXPECT_EQ(size, i % 5 + 8);
            put.push_back(i);
            return true;
          });
      std::vector<std::uint64_t> want(count);
      for (std::uint64_t i = 0; i < count; ++i) want[i] = i;
      EXPECT_EQ(put, want) << threads << " threads";
      EXPECT_EQ(made.load(), count) << threads << " threads";
    }
  }
}

TEST(Pieces, AFalsePutEndsTheWork) {
  for (int threads : {1, 3, 8}) {
    const Threads on(threads);
    std::atomic<std::uint64_t> made{0};
    std::uint64_t puts = 0;
    wendrel::make_in_order(
        1000000, 16,
        [&](std::uint64_t i, unsigned char* bytes) {
          ++made;
          return make_piece(i, bytes);
        },
        [&](const unsigned char*, std::size_t) { return ++puts < 5; });
    EXPECT_EQ(puts, 5u);
    // The pieces already claimed when the work stopped: at most the ring of two per thread.
    EXPECT_LE(made.load(), 5u + 2u * threads) << threads << " threads";
  }
}

}  // namespace
