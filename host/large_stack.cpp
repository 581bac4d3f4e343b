// A thread with a large stack, for the interpreter's recursion.
#include "host/large_stack.h"

#include <pthread.h>

#include <cstddef>

namespace luvex {
namespace {

// Tries a thread with a 1 GiB, then 256 MiB, then 64 MiB stack; one Job carries the call in and
// its result back.
struct Job {
  int (*fn)(void*);
  void* arg;
  int result;
};

void* run_job(void* p) {
  Job* job = static_cast<Job*>(p);
  job->result = job->fn(job->arg);
  return nullptr;
}

}  // namespace

int run_on_large_stack(int (*fn)(void*), void* arg) {
  static constexpr std::size_t kSizes[] = {std::size_t{1} << 30, std::size_t{256} << 20,
                                           std::size_t{64} << 20};
  Job job{fn, arg, 0};
  for (std::size_t size : kSizes) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) break;
    pthread_t thread;
    bool started = pthread_attr_setstacksize(&attr, size) == 0 &&
                   pthread_create(&thread, &attr, &run_job, &job) == 0;
    pthread_attr_destroy(&attr);
    if (started) {
      // The job lives in this frame, so the join must finish before its result is read or the
      // frame ends.
      pthread_join(thread, nullptr);
      return job.result;
    }
  }
  // Reached when every size is refused or attribute setup fails.
  return fn(arg);
}

}  // namespace luvex
