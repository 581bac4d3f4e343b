// Reading compiled containers: the marker, the lengths, and the stored source.
#include "prep/container_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "common/memory.h"
#include "prep/source_files.h"

namespace luvex {

ContainerKind container_kind(const unsigned char marker[8]) {
  if (std::memcmp(marker, "LUVEX10", 7) == 0) return ContainerKind::Current;
  if (std::memcmp(marker, "LUVEX8N", 7) == 0) return ContainerKind::OlderWithIndex;
  if (std::memcmp(marker, "LUVEX7N", 7) == 0) return ContainerKind::OlderWithoutIndex;
  return ContainerKind::Unknown;
}

bool read_u64(std::FILE* f, std::uint64_t& v) {
  unsigned char b[8];
  if (std::fread(b, 1, 8, f) != 8) return false;
  v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
  return true;
}

// The bytes left in the file after the current position, or 0 when that cannot be told.
std::uint64_t bytes_left(std::FILE* f) {
  struct stat st;
  long pos = std::ftell(f);
  if (pos < 0 || ::fstat(fileno(f), &st) != 0 || st.st_size < pos) return 0;
  return static_cast<std::uint64_t>(st.st_size - pos);
}

// Whether the file tells its size: a pipe or a terminal does not, and is read to its end instead.
bool has_size(std::FILE* f) {
  struct stat st;
  return ::fstat(fileno(f), &st) != 0 ||
         !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode));
}

// Reads the next n bytes, appending them to into (or dropping them when into is null); false when
// the file ends first. Bytes come in blocks, so a length that promises more than a pipe brings
// never claims that much memory.
bool read_bytes(std::FILE* f, std::uint64_t n, std::string* into) {
  constexpr std::size_t kBlock = std::size_t{1} << 16;
  std::string dropped;
  std::string& out = into != nullptr ? *into : dropped;
  while (n > 0) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, n));
    std::size_t have = out.size();
    out.resize(have + want);
    std::size_t got = std::fread(out.data() + have, 1, want, f);
    if (got != want) return false;
    n -= want;
    if (into == nullptr) out.clear();
  }
  return true;
}

std::optional<std::string> read_container_source(const std::string& path) {
  ContainerStream f(std::fopen(path.c_str(), "rb"));
  if (!f) return std::nullopt;
  bool sized = has_size(f.get());
  unsigned char marker[8];
  std::uint64_t size = 0;
  if (std::fread(marker, 1, 8, f.get()) != 8 || container_kind(marker) == ContainerKind::Unknown ||
      !read_u64(f.get(), size) || (sized && size > bytes_left(f.get()))) {
    errno = ENOEXEC;
    return std::nullopt;
  }
  if (size > kMaxFileBytes) {
    errno = EFBIG;
    return std::nullopt;
  }
  try {
    AllocMayFail soft;
    std::string source;
    if (sized) source.reserve(static_cast<std::size_t>(size));
    if (!read_bytes(f.get(), size, &source)) {
      errno = ENOEXEC;
      return std::nullopt;
    }
    return source;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return std::nullopt;
  }
}

}  // namespace luvex
