// ReplacedFile: outputs replaced whole or not at all; OutputFile: binary output in 64 KiB blocks,
// with every failure remembered until the end.
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace wendrel {
namespace {

// Symbolic links are followed this many times at most, as the system itself does.
constexpr int kMaxLinks = 40;

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Names in the system's own folders of devices and processes: /dev/stdout or /proc/self/fd/1
// lead to whatever the descriptor is, which is written as it is, never replaced.
bool is_system_name(const std::string& path) {
  return path.starts_with("/dev/") || path.starts_with("/proc/");
}

// The file that writing `path` reaches: symbolic links followed, a relative link read from the
// link's own folder. `st` describes it, or st_mode is 0 when it does not exist yet; `system` tells
// whether a name on the way is one of the system's own.
bool resolve(std::string path, std::string& out, struct stat& st, bool& system) {
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    system = system || is_system_name(path);
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return false;
      st.st_mode = 0;
      out = path;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      out = path;
      return true;
    }
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return false;
    target.resize(static_cast<std::size_t>(n));
    path = target.front() == '/' ? target : folder_of(path) + "/" + target;
  }
  errno = ELOOP;
  return false;
}

// The permission bits a file created now gets: 0666 less the process's mask.
mode_t new_file_mode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// A name for the temporary file beside `final`, new on every call in this process.
std::string temp_name(const std::string& final) {
  static std::atomic<unsigned> counter{0};
  std::size_t slash = final.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : final.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? final : final.substr(slash + 1);
  return folder + "." + base.substr(0, 200) + "." + std::to_string(::getpid()) + "." +
         std::to_string(counter.fetch_add(1)) + ".tmp";
}

}  // namespace

ReplacedFile::ReplacedFile(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    errno = ENOENT;
    return;
  }
  std::string real;
  struct stat st;
  bool system = false;
  if (!resolve(path, real, st, system)) return;
  bool exists = st.st_mode != 0;
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return;
  }
  // A FIFO, a terminal or any other device is written as it is: it is no file to replace. So is
  // every file of the browser's playground, whose files live in its memory for one run.
#ifdef __EMSCRIPTEN__
  system = true;
#endif
  if ((exists && !S_ISREG(st.st_mode)) || system) {
    file_ = std::fopen(path, "wb");
    return;
  }
  // A file this process could not write stays as it is, as it would when opened for writing.
  if (exists && ::access(real.c_str(), W_OK) != 0) return;
  mode_t mode = exists ? (st.st_mode & 07777) : new_file_mode();
  // An unnamed file first: whatever ends the process before the end leaves nothing behind. Where
  // the file system has none, a named one, which a kill leaves as a hidden file beside the output.
  int fd = ::open(folder_of(real).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0 && ::access("/proc/self/fd", X_OK) == 0) {
    anonymous_ = true;
  } else {
    if (fd >= 0) ::close(fd);
    temp_ = temp_name(real);
    fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      temp_.clear();
      // A folder that takes no new file (not writable, or full): an existing file that can be
      // written is still written, in place, as before.
      if (exists) file_ = std::fopen(path, "wb");
      return;
    }
  }
  if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
    (void)::fchown(fd, st.st_uid, st.st_gid);  // only root can; others keep their own
  }
  (void)::fchmod(fd, mode);
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    int saved = errno;
    ::close(fd);
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    errno = saved;
    return;
  }
  final_ = real;
}

ReplacedFile::~ReplacedFile() { discard(); }

void ReplacedFile::discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  final_.clear();
}

bool ReplacedFile::commit(bool written) {
  if (file_ == nullptr) return false;
  bool ok = written && std::fflush(file_) == 0 && std::ferror(file_) == 0;
  if (final_.empty()) {
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    return ok;
  }
  if (ok && anonymous_) {
    // The unnamed file gets a temporary name, which the rename below moves over the final one.
    std::string fd_path = "/proc/self/fd/" + std::to_string(::fileno(file_));
    for (int tries = 0; tries < 100; ++tries) {
      std::string name = temp_name(final_);
      if (::linkat(AT_FDCWD, fd_path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temp_ = name;
        break;
      }
      if (errno != EEXIST) break;
    }
    ok = !temp_.empty();
  }
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  ok = ok && ::rename(temp_.c_str(), final_.c_str()) == 0;
  if (ok) temp_.clear();
  discard();
  return ok;
}

OutputFile::OutputFile(const char* path)
    : block_(std::make_unique_for_overwrite<unsigned char[]>(kBlockSize)), target_(path) {
  // The block is the buffer; a second one inside stdio would only copy it again.
  if (target_.stream() != nullptr) std::setvbuf(target_.stream(), nullptr, _IONBF, 0);
}

void OutputFile::write_block() {
  if (used_ != 0 && !failed_ &&
      std::fwrite(block_.get(), 1, used_, target_.stream()) != used_) {
    failed_ = true;
  }
  used_ = 0;
}

void OutputFile::put_large(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size != 0) {
    const std::size_t room = kBlockSize - used_;
    const std::size_t n = size < room ? size : room;
    std::memcpy(block_.get() + used_, bytes, n);
    used_ += n;
    bytes += n;
    size -= n;
    if (used_ == kBlockSize) write_block();
  }
}

bool OutputFile::finish() {
  if (!is_open()) return false;
  write_block();
  finished_ = true;
  return target_.commit(!failed_);
}

}  // namespace wendrel
