// Scratch folders for the fuzz targets: every file an input leads to is read or written below one
// folder that the target creates at start-up and removes when it exits.
#pragma once

#include <string>
#include <string_view>

namespace luvex_fuzz {

// Creates a new folder under $TMPDIR (or /tmp) named "luvex-<role>-<process id>-XXXXXX", removed
// again at exit, or at the next start of a target of that role when the process ended otherwise. Aborts when no folder can be made: a target must never fall back to another place.
std::string make_scratch_dir(std::string_view role);

// The working folder the target started in, to enter again after an input ran elsewhere; aborts
// when it cannot be known.
std::string working_folder();

// Writes bytes to path, creating the folders above it; aborts on failure.
void write_file(const std::string& path, std::string_view bytes);

// The whole content of a file, or the empty text when it cannot be read.
std::string read_file(const std::string& path);

// Stops the target with a message when an invariant does not hold, so libFuzzer records the input;
// in a run that the memory cap cut short, ends only that run (memory_cap.h).
[[noreturn]] void fail(const char* what);

inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

}  // namespace luvex_fuzz
