// Exhausted memory: the report and the exit, in one place.
#include "common/memory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace luvex {
namespace {

// Two process-wide settings steer the new-handler; scoped guards change them and put the previous
// value back, so nested guards must end in reverse order.
const char* g_subject = "malloc";
bool g_may_fail = false;

void on_out_of_memory() {
  // A handler that returned would make operator new try again, so both branches leave for good.
  if (g_may_fail) throw std::bad_alloc();
  die_out_of_memory(g_subject);
}

}  // namespace

void install_out_of_memory_handler() { std::set_new_handler(&on_out_of_memory); }

void die_out_of_memory(const char* subject) {
  errno = ENOMEM;
  std::perror(subject);
  std::exit(2);
}

AllocSubject::AllocSubject(const char* subject) : previous_(g_subject) { g_subject = subject; }

AllocSubject::~AllocSubject() { g_subject = previous_; }

AllocMayFail::AllocMayFail() : previous_(g_may_fail) { g_may_fail = true; }

AllocMayFail::~AllocMayFail() { g_may_fail = previous_; }

}  // namespace luvex
