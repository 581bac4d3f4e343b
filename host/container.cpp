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

using File = ContainerStream;

constexpr std::size_t kMaxOutputPathChars = 4095;

void put_u64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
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
  std::string head(kContainerMarker, 8);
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
  ContainerKind kind = marked ? container_kind(marker) : ContainerKind::Unknown;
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
