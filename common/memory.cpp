// Exhausted memory: the report and the exit, in one place.
#include "common/memory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace luvex {
namespace {

const char* g_subject = "malloc";

void on_out_of_memory() { die_out_of_memory(g_subject); }

}  // namespace

void install_out_of_memory_handler() { std::set_new_handler(&on_out_of_memory); }

void die_out_of_memory(const char* subject) {
  errno = ENOMEM;
  std::perror(subject);
  std::exit(2);
}

AllocSubject::AllocSubject(const char* subject) : previous_(g_subject) { g_subject = subject; }

AllocSubject::~AllocSubject() { g_subject = previous_; }

}  // namespace luvex
