// Writing containers (build), printing their index (index), and reading their source back.
#include "host/container.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "common/memory.h"
#include "common/tokens.h"
#include "mathbridge/qor_mathbridge.h"
#include "media/output_file.h"
#include "prep/bracket_check.h"
#include "prep/imports.h"
#include "prep/source_files.h"

namespace luvex {
namespace {

constexpr char kMarker[] = "LUVEX10N";
constexpr std::size_t kMaxOutputPathChars = 4095;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

enum class ContainerKind { Current, OlderWithIndex, OlderWithoutIndex, Unknown };

ContainerKind kind_of(const unsigned char marker[8]) {
  if (std::memcmp(marker, "LUVEX10", 7) == 0) return ContainerKind::Current;
  if (std::memcmp(marker, "LUVEX8N", 7) == 0) return ContainerKind::OlderWithIndex;
  if (std::memcmp(marker, "LUVEX7N", 7) == 0) return ContainerKind::OlderWithoutIndex;
  return ContainerKind::Unknown;
}

void put_u64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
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
  return ::fstat(fileno(f), &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) ||
                                           S_ISSOCK(st.st_mode));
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

std::string output_path(int argc, char** argv, bool* cut) {
  *cut = false;
  if (argc >= 5 && std::strcmp(argv[3], "-o") == 0) return argv[4];
  std::string path = std::string(argv[2]) + ".lbin";
  if (path.size() > kMaxOutputPathChars) {
    path.resize(kMaxOutputPathChars);
    *cut = true;
  }
  return path;
}

// True when path names the file FILE itself: the same name, or the same file reached through
// another name (a link, "./", a path through other folders).
bool is_same_file(const char* file, const std::string& path) {
  if (path == file) return true;
  struct stat a;
  struct stat b;
  return ::stat(file, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

bool write_all(std::FILE* f, std::string_view bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

}  // namespace

std::string build_index_text(std::string_view source) {
  std::string index = "finite_infinity=134964356\n";
  for_each_token(source, [&](std::string_view token, std::size_t) {
    std::string text(token);
    index += std::to_string(qor_finite_hash(text.c_str()));
    index += ':';
    index += text;
    index += '\n';
  });
  return index;
}

std::optional<std::string> read_container_source(const std::string& path) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return std::nullopt;
  bool sized = has_size(f.get());
  unsigned char marker[8];
  std::uint64_t size = 0;
  if (std::fread(marker, 1, 8, f.get()) != 8 || kind_of(marker) == ContainerKind::Unknown ||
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

int command_build(int argc, char** argv) {
  std::optional<std::string> text = read_all(argv[2]);
  if (!text) return 1;
  std::string source = expand_imports(*text);
  text.reset();
  if (static_check(source) == 0) return 1;
  bool cut = false;
  std::string path = output_path(argc, argv, &cut);
  if (is_same_file(argv[2], path)) {
    // Writing the container would destroy the source it is built from.
    std::fprintf(stderr, "%s: output file is the source file\n", path.c_str());
    return 1;
  }
  // A name cut at its bound is another file's name, which would be overwritten.
  if (cut) return 1;
  std::string index = build_index_text(source);
  std::string head(kMarker, 8);
  put_u64(head, source.size());
  std::string tail;
  put_u64(tail, index.size());
  wendrel::ReplacedFile out(path.c_str(), head.size() + source.size() + tail.size() + index.size());
  if (out.stream() == nullptr) return 1;
  bool ok = write_all(out.stream(), head) && write_all(out.stream(), source) &&
            write_all(out.stream(), tail) && write_all(out.stream(), index);
  if (!out.commit(ok)) return 1;
  std::printf("%s\n", path.c_str());
  return 0;
}

int command_index(const char* path) {
  File f(std::fopen(path, "rb"));
  if (!f) return 1;
  unsigned char marker[8];
  bool marked = std::fread(marker, 1, 8, f.get()) == 8;
  ContainerKind kind = marked ? kind_of(marker) : ContainerKind::Unknown;
  if (kind != ContainerKind::Current && kind != ContainerKind::OlderWithIndex) {
    std::puts("legacy Luvex binary: no embedded finite-grep index");
    return 0;
  }
  // A container cut short, or whose lengths promise more than the file holds, is damaged:
  // nothing is printed. A pipe's index is held back until all of it has come.
  std::uint64_t size = 0;
  std::uint64_t length = 0;
  if (!has_size(f.get())) {
    std::string index;
    if (!read_u64(f.get(), size) || !read_bytes(f.get(), size, nullptr) ||
        !read_u64(f.get(), length) || !read_bytes(f.get(), length, &index)) {
      return 1;
    }
    std::fwrite(index.data(), 1, index.size(), stdout);
    return 0;
  }
  if (!read_u64(f.get(), size) || size > bytes_left(f.get()) ||
      std::fseek(f.get(), static_cast<long>(size), SEEK_CUR) != 0 ||
      !read_u64(f.get(), length) || length > bytes_left(f.get())) {
    return 1;
  }
  char block[1 << 16];
  while (length > 0) {
    std::size_t want = length < sizeof block ? static_cast<std::size_t>(length) : sizeof block;
    std::size_t got = std::fread(block, 1, want, f.get());
    if (got == 0) break;
    std::fwrite(block, 1, got, stdout);
    length -= got;
  }
  return 0;
}

}  // namespace luvex
