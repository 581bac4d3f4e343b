// Whole-file reading, for program texts, library files and fs.read_text.
#include "prep/source_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>

#include "common/memory.h"

namespace luvex {
namespace {

// Reads a file through a descriptor that Fd closes on every way out. Both path readers open, ask
// fstat for the kind and size, then call read_fd, which lets read_into fill the buffer in chunks.
// They differ in the kinds of file they accept.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads at most `limit` bytes into `out`; false on a read error. A buffer without a size to go by
// grows by doubling up to 16 MiB and then once to the whole limit, whose pages the system gives
// only as they are filled: an endless file takes the limit and at most 16 MiB more, never twice
// the limit.
bool read_into(int fd, std::string& out, std::size_t limit) {
  constexpr std::size_t kChunk = 1 << 16;
  constexpr std::size_t kDoublingBytes = std::size_t{16} << 20;
  while (out.size() < limit) {
    std::size_t want = std::min(kChunk, limit - out.size());
    std::size_t old = out.size();
    if (old + want > out.capacity() && out.capacity() >= kDoublingBytes) out.reserve(limit);
    out.resize(old + want);
    ssize_t got = ::read(fd, out.data() + old, want);
    if (got < 0 && errno == EINTR) {
      out.resize(old);
      continue;
    }
    if (got <= 0) {
      out.resize(old);
      return got == 0;
    }
    out.resize(old + static_cast<std::size_t>(got));
  }
  return true;
}

std::optional<std::string> read_fd(int fd, const struct stat& st) {
  bool regular = S_ISREG(st.st_mode);
  if (regular && static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
    errno = EFBIG;
    return std::nullopt;
  }
  try {
    AllocMayFail soft;
    std::string content;
    if (regular) content.reserve(static_cast<std::size_t>(st.st_size) + 1);
    // A file that grows while it is read, or one without a size, is read one byte past the bound
    // to tell whether it ends there.
    std::size_t limit = regular ? static_cast<std::size_t>(st.st_size) : kMaxFileBytes + 1;
    if (!read_into(fd, content, limit) && content.empty()) return std::nullopt;
    if (content.size() > kMaxFileBytes) {
      errno = EFBIG;
      return std::nullopt;
    }
    return content;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> read_all(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return std::nullopt;
  if (S_ISDIR(st.st_mode)) {
    // Opening a directory read-only succeeds, so no failed call has set errno here.
    errno = EISDIR;
    return std::nullopt;
  }
  return read_fd(fd.get(), st);
}

std::optional<std::string> read_library_file(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, so the S_ISREG test below can
  // turn it away.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return read_fd(fd.get(), st);
}

// The result points into the caller's bytes, which must outlive it.
std::string_view until_nul(std::string_view text) { return text.substr(0, text.find('\0')); }

}  // namespace luvex
