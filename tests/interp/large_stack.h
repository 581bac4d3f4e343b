// A thread with a large stack, for the reference evaluator, which recurses on the machine stack.
#pragma once

#include <pthread.h>

#include <cstddef>

namespace luvex::testing {

// Calls fn(arg) on a thread with a 1 GiB stack (less when the address space does not allow it)
// and waits for it; calls it directly when no such thread can be started.
template <typename Fn>
void run_on_large_stack(Fn& fn) {
  static constexpr std::size_t kSizes[] = {std::size_t{1} << 30, std::size_t{256} << 20,
                                           std::size_t{64} << 20};
  auto trampoline = [](void* p) -> void* {
    (*static_cast<Fn*>(p))();
    return nullptr;
  };
  for (std::size_t size : kSizes) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) break;
    pthread_t thread;
    bool started = pthread_attr_setstacksize(&attr, size) == 0 &&
                   pthread_create(&thread, &attr, trampoline, &fn) == 0;
    pthread_attr_destroy(&attr);
    if (started) {
      pthread_join(thread, nullptr);
      return;
    }
  }
  fn();
}

}  // namespace luvex::testing
