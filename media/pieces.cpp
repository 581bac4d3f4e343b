// make_in_order: a ring of two buffers per thread. Piece i goes into buffer i mod the ring's size,
// which is free once piece i - size has been put; the threads claim pieces in order, each as soon
// as its buffer is free, and the calling thread puts them in order, making pieces itself while the
// next one to put is not ready.
#include "pieces.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace wendrel {

namespace {

std::atomic<int> threads_setting{1};

class Ring {
 public:
  Ring(std::uint64_t count, std::size_t piece_size, std::size_t slots, const MakePiece& make)
      : count_(count),
        piece_size_(piece_size),
        slots_(slots),
        bytes_(std::make_unique_for_overwrite<unsigned char[]>(slots * piece_size)),
        sizes_(slots, 0),
        ready_(slots, false),
        make_(make) {}

  // A worker's work: claim, make, mark ready, until there is nothing left to claim.
  void help() {
    std::unique_lock lock(mutex_);
    for (;;) {
      room_.wait(lock, [&] { return stop_ || next_claim_ >= count_ || has_room(); });
      if (stop_ || next_claim_ >= count_) return;
      make_claimed(lock);
    }
  }

  // The calling thread's work: every piece put in order, or false from put.
  void put_all(const PutPiece& put) {
    std::unique_lock lock(mutex_);
    while (next_put_ < count_) {
      const std::size_t slot = next_put_ % slots_;
      if (ready_[slot]) {
        ready_[slot] = false;
        lock.unlock();
        const bool go_on = put(piece(slot), sizes_[slot]);
        lock.lock();
        ++next_put_;
        if (!go_on) break;
        room_.notify_one();
      } else if (next_claim_ < count_ && has_room()) {
        make_claimed(lock);
      } else {
        ready_next_.wait(lock);
      }
    }
  }

  // Tells the workers to stop claiming.
  void stop() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    room_.notify_all();
  }

 private:
  bool has_room() const { return next_claim_ < next_put_ + slots_; }
  unsigned char* piece(std::size_t slot) { return bytes_.get() + slot * piece_size_; }

  // Claims the next piece and makes it with the lock released; the lock is held again on return.
  void make_claimed(std::unique_lock<std::mutex>& lock) {
    const std::uint64_t i = next_claim_++;
    const std::size_t slot = i % slots_;
    lock.unlock();
    const std::size_t size = make_(i, piece(slot));
    lock.lock();
    sizes_[slot] = size;
    ready_[slot] = true;
    if (i == next_put_) ready_next_.notify_one();
  }

  const std::uint64_t count_;
  const std::size_t piece_size_;
  const std::uint64_t slots_;
  std::unique_ptr<unsigned char[]> bytes_;
  std::vector<std::size_t> sizes_;
  std::vector<bool> ready_;
  const MakePiece& make_;

  std::mutex mutex_;
  std::condition_variable room_;        // a buffer was freed, or the work stops
  std::condition_variable ready_next_;  // the next piece to put may be ready
  std::uint64_t next_claim_ = 0;
  std::uint64_t next_put_ = 0;
  bool stop_ = false;
};

// The worker threads of one file. They start with every signal blocked, so that signals reach
// the calling thread as they would without them; one that cannot start is simply not there.
// Leaving the scope stops and joins them.
class Crew {
 public:
  Crew(Ring& ring, int workers) : ring_(ring) {
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    threads_.reserve(static_cast<std::size_t>(workers));
    for (int k = 0; k < workers; ++k) {
      try {
        threads_.emplace_back([&ring] { ring.help(); });
      } catch (const std::system_error&) {
        break;  // no more threads to be had: the ones there (or the caller alone) do the work
      }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  ~Crew() {
    ring_.stop();
    for (std::thread& t : threads_) t.join();
  }
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

 private:
  Ring& ring_;
  std::vector<std::thread> threads_;
};

}  // namespace

int thread_count() { return threads_setting.load(std::memory_order_relaxed); }

void set_thread_count(int n) {
  threads_setting.store(std::clamp(n, 1, kMaxThreads), std::memory_order_relaxed);
}

void make_in_order(std::uint64_t count, std::size_t piece_size, const MakePiece& make,
                   const PutPiece& put) {
  // No more threads than pieces: a short file is made on the calling thread alone.
  const auto threads = static_cast<int>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(thread_count()), count));
  if (threads <= 1) {
    const auto bytes = std::make_unique_for_overwrite<unsigned char[]>(piece_size);
    for (std::uint64_t i = 0; i < count; ++i) {
      if (!put(bytes.get(), make(i, bytes.get()))) return;
    }
    return;
  }
  Ring ring(count, piece_size, 2 * static_cast<std::size_t>(threads), make);
  const Crew crew(ring, threads - 1);
  ring.put_all(put);
}

}  // namespace wendrel
