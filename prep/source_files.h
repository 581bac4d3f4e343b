// Reading whole files into memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace luvex {

// The most a whole-file read takes: 256 MiB. A script, a library, a container's source or a file
// that fs.read_text reads that is longer is not read at all (errno EFBIG, "File too large"), so
// that reading /dev/zero or an endless pipe ends.
inline constexpr std::size_t kMaxFileBytes = std::size_t{256} << 20;

// The whole file's bytes (NUL bytes included; callers read the text up to its first NUL), or
// nothing when it cannot be opened, is a directory, is longer than kMaxFileBytes, or its buffer
// cannot be had; errno then tells why. Files whose size cannot be found by seeking (pipes,
// character devices) are read to their end, or until they pass the bound.
std::optional<std::string> read_all(const std::string& path);

// The content of a library file: like read_all, but only regular files count, so a directory or a
// FIFO named like a library never blocks or fails the expansion; it is simply not a library.
std::optional<std::string> read_library_file(const std::string& path);

// The text up to its first NUL byte, as every reader of a program text sees it.
std::string_view until_nul(std::string_view text);

}  // namespace luvex
