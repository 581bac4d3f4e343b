// Compiled containers: a ".lbin" file holds an import-expanded program text and a token index.
//
// Layout, all integers unsigned 64-bit little-endian, no padding: the kind marker "LUVEX10N"
// (8 bytes; only the first seven identify the kind), the source length S, the S source bytes, the
// index length N and the N index bytes. "LUVEX8N" containers have the same layout; "LUVEX7N"
// containers end after the source. The index is the line "finite_infinity=134964356" and one line
// "<finite hash>:<token>" per token of the source, in order, duplicates included.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace luvex {

// The stored source of a container of any of the three kinds, or nothing (errno set) when the
// file cannot be opened, has no known marker, or is shorter than its source length says.
std::optional<std::string> read_container_source(const std::string& path);

// The token index text of a program text.
std::string build_index_text(std::string_view source);

// `build FILE [-o OUT]` with argv[2] = FILE; returns the exit status.
int command_build(int argc, char** argv);

// `index FILE`; returns the exit status.
int command_index(const char* path);

}  // namespace luvex
