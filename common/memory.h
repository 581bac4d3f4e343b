// The one fatal path of the system: exhausted memory ends the process with the system error report
// for "malloc" (or "realloc" while a text buffer grows) and exit status 2.
#pragma once

#include <string>
#include <string_view>

namespace luvex {

// Installs the handler that every failed allocation reaches (operator new calls it before it would
// throw), so no allocation anywhere needs its own check.
void install_out_of_memory_handler();

// Writes "<subject>: Cannot allocate memory" and ends the process with status 2.
[[noreturn]] void die_out_of_memory(const char* subject);

// While alive, a failed allocation is reported under another subject: growing a text buffer is a
// reallocation and is reported as "realloc".
class AllocSubject {
 public:
  explicit AllocSubject(const char* subject);
  ~AllocSubject();
  AllocSubject(const AllocSubject&) = delete;
  AllocSubject& operator=(const AllocSubject&) = delete;

 private:
  const char* previous_;
};

// While alive, a failed allocation throws std::bad_alloc instead of ending the process: for
// buffers whose absence is an ordinary outcome (a file too large to hold is "not readable").
class AllocMayFail {
 public:
  AllocMayFail();
  ~AllocMayFail();
  AllocMayFail(const AllocMayFail&) = delete;
  AllocMayFail& operator=(const AllocMayFail&) = delete;

 private:
  bool previous_;
};

// An owned copy of a text; a copy that cannot be had ends the process (see above).
inline std::string xstrdup(std::string_view text) { return std::string(text); }

}  // namespace luvex
