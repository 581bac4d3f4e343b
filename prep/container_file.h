// Compiled containers: a ".lbin" file holds an import-expanded program text and a token index.
//
// Layout, all integers unsigned 64-bit little-endian, no padding: the kind marker "LUVEX10N"
// (8 bytes; only the first seven identify the kind), the source length S, the S source bytes, the
// index length N and the N index bytes. "LUVEX8N" containers have the same layout; "LUVEX7N"
// containers end after the source. The index is the line "finite_infinity=134964356" and one line
// "<finite hash>:<token>" per token of the source, in order, duplicates included.
//
// Reading them is here, below the command line, for every tool that reads a program: `luvex`
// runs and indexes containers, the lint and the language server read their stored source.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace luvex {

// The marker that the containers `luvex build` writes begin with.
inline constexpr char kContainerMarker[] = "LUVEX10N";

enum class ContainerKind { Current, OlderWithIndex, OlderWithoutIndex, Unknown };

// The kind that the first 8 bytes of a file mark.
ContainerKind container_kind(const unsigned char marker[8]);

// An open file, closed when it goes.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using ContainerStream = std::unique_ptr<std::FILE, FileCloser>;

// A little-endian unsigned 64-bit integer; false when the file ends first.
bool read_u64(std::FILE* f, std::uint64_t& v);

// The bytes left in the file after the current position, or 0 when that cannot be told.
std::uint64_t bytes_left(std::FILE* f);

// Whether the file tells its size: a pipe or a terminal does not, and is read to its end instead.
bool has_size(std::FILE* f);

// Reads the next n bytes, appending them to into (or dropping them when into is null); false when
// the file ends first. Bytes come in blocks, so a length that promises more than a pipe brings
// never claims that much memory.
bool read_bytes(std::FILE* f, std::uint64_t n, std::string* into);

// The stored source of a container of any of the three kinds, or nothing (errno set) when the
// file cannot be opened, has no known marker, or is shorter than its source length says.
std::optional<std::string> read_container_source(const std::string& path);

}  // namespace luvex
