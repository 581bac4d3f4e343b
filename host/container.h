// Building and indexing compiled containers (their layout and their reading are in
// prep/container_file.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "prep/container_file.h"

namespace luvex {

// The token index text of a program text.
std::string build_index_text(std::string_view source);

// `build FILE [-o OUT]` with argv[2] = FILE; returns the exit status.
int command_build(int argc, char** argv);

// `index FILE`; returns the exit status.
int command_index(const char* path);

}  // namespace luvex
