// Whole-file reading, for program texts, library files and fs.read_text.
#include "prep/source_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// Reads at most `limit` bytes (to the end when there is no limit) into `out`.
bool read_into(int fd, std::string& out, std::size_t limit, bool bounded) {
  constexpr std::size_t kChunk = 1 << 16;
  for (;;) {
    std::size_t want = kChunk;
    if (bounded) {
      // A regular file stops at the size fstat gave, even if it grows meanwhile: 70,000 bytes take
      // full reads of 65,536 and 4,464.
      if (out.size() >= limit) return true;
      want = std::min(kChunk, limit - out.size());
    }
    std::size_t old = out.size();
    out.resize(old + want);
    ssize_t got = ::read(fd, out.data() + old, want);
    if (got < 0 && errno == EINTR) {
      // Drops the unfilled bytes, or the retry would append after a run of zeros.
      out.resize(old);
      continue;
    }
    if (got <= 0) {
      out.resize(old);
      return got == 0;
    }
    out.resize(old + static_cast<std::size_t>(got));
  }
}

std::optional<std::string> read_fd(int fd, const struct stat& st) {
  try {
    AllocMayFail soft;
    std::string content;
    bool regular = S_ISREG(st.st_mode);
    if (regular) content.reserve(static_cast<std::size_t>(st.st_size) + 1);
    if (!read_into(fd, content, static_cast<std::size_t>(st.st_size), regular) && content.empty()) {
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
