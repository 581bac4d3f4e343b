// ReplacedFile: outputs replaced whole by rename, or written in place after their whole size is
// reserved; OutputFile: binary output in 64 KiB blocks, with every failure remembered until the
// end.
#include "output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>
#include <set>
#include <utility>

namespace wendrel {
namespace {

// Symbolic links are followed this many times at most, as the system itself does.
constexpr int kMaxLinks = 40;

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Names in the system's own folders of devices and processes: /dev/stdout or /proc/self/fd/1
// lead to whatever the descriptor is, which is written as it is, never replaced.
bool is_system_name(const std::string& path) {
  return path.starts_with("/dev/") || path.starts_with("/proc/");
}

// Whether the system refuses to follow the link at `path` (lstat gave `link`): its guard against
// links planted in shared folders refuses one in a world-writable sticky folder whose owner is
// neither the follower nor the folder's owner. A folder that cannot be examined refuses too.
bool is_refused_link(const std::string& path, const struct stat& link) {
  if (link.st_uid == ::geteuid()) return false;
  struct stat folder;
  if (::stat(folder_of(path).c_str(), &folder) != 0) return true;
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0 &&
         link.st_uid != folder.st_uid;
}

// The file that writing `path` reaches: symbolic links followed, a relative link read from the
// link's own folder. `st` describes it, or st_mode is 0 when it does not exist yet; `system` tells
// whether a name on the way is one of the system's own. A link the system would refuse ends it
// with EACCES.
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
    if (is_refused_link(path, st)) {
      errno = EACCES;
      return false;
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

// Eight hexadecimal digits for this host and process namespace, so that a process id in a
// temporary name is only ever judged where it was given: folders shared over a network or with a
// container hold names of other hosts' processes, which are left alone.
const std::string& host_tag() {
  static const std::string tag = [] {
    std::string seed;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) seed += host;
    if (std::FILE* id = std::fopen("/etc/machine-id", "rb")) {
      char text[64] = {};
      seed += std::string(text, std::fread(text, 1, sizeof text, id));
      std::fclose(id);
    }
    struct stat ns;
    if (::stat("/proc/self/ns/pid", &ns) == 0) seed += std::to_string(ns.st_ino);
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (unsigned char c : seed) h = (h ^ c) * 16777619u;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", h);
    return std::string(hex);
  }();
  return tag;
}

std::string temp_prefix() { return ".luvex-" + host_tag() + "-"; }

// A short name for a temporary file, new on every call in this process:
// ".luvex-<host>-<pid>-<n>.tmp".
std::string temp_name() {
  static std::atomic<unsigned> counter{0};
  return temp_prefix() + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) +
         ".tmp";
}

// The process id in a temporary name of this host's pattern, or 0 for any other name.
pid_t pid_of_temp_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || !name.ends_with(".tmp")) return 0;
  name.remove_prefix(prefix.size());
  name.remove_suffix(4);
  std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size()) return 0;
  long long pid = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (i == dash) continue;
    if (c < '0' || c > '9') return 0;
    if (i < dash) {
      pid = pid * 10 + (c - '0');
      if (pid > INT_MAX) return 0;
    }
  }
  return static_cast<pid_t>(pid);
}

// Removes the temporary files that killed writers left in the folder: only names of this host's
// pattern, regular files of this process's user, whose process is gone. Each folder is looked
// through once in a process, so writing many files into one folder reads it once; the folders
// seen are forgotten after a few thousand, so a process that makes folders without end keeps
// no more, and only looks through some of them again.
void remove_leftovers(int folder) {
  struct stat st;
  if (::fstat(folder, &st) != 0) return;
  {
    constexpr std::size_t kFoldersKept = 4096;
    static std::mutex mutex;
    static std::set<std::pair<dev_t, ino_t>> seen;
    std::lock_guard<std::mutex> lock(mutex);
    if (seen.size() >= kFoldersKept) seen.clear();
    if (!seen.emplace(st.st_dev, st.st_ino).second) return;
  }
  int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  const std::string prefix = temp_prefix();
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t pid = pid_of_temp_name(entry->d_name, prefix);
    if (pid <= 0 || pid == ::getpid()) continue;
    struct stat file;
    if (::fstatat(fd, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(file.st_mode) ||
        file.st_uid != ::geteuid()) {
      continue;
    }
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    (void)::unlinkat(fd, entry->d_name, 0);
  }
  ::closedir(dir);
}

// Whether renaming a new file over the existing one (`st`) keeps what others see: the file has
// one link and this process's owner and group, so no other name, owner or group is left behind
// with the old content. (A sticky folder lets the file's owner rename over it, so such a file
// there is replaced too; a file of another owner is written in place wherever it lies.)
bool keeps_what_others_see(const struct stat& st) {
  return st.st_nlink == 1 && st.st_uid == ::geteuid() && st.st_gid == ::getegid();
}

// Reserves `size` bytes for the file at fd (now `old_size` long) and gives it that length, or
// fails with the file as it was.
bool reserve(int fd, off_t old_size, std::uint64_t size) {
  if (size > static_cast<std::uint64_t>(LLONG_MAX)) {
    errno = EFBIG;
    return false;
  }
  const auto length = static_cast<off_t>(size);
  if (length > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) != 0) {
    if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
    // Without fallocate, glibc writes a zero byte into each block that holds none yet, keeping
    // the old bytes, and may lengthen the file, which is cut back when it fails.
    if (int error = ::posix_fallocate(fd, 0, length); error != 0) {
      if (::ftruncate(fd, old_size) != 0) {
        // The old bytes are all there still; only zeros past their end may be left.
      }
      errno = error;
      return false;
    }
  }
  return ::ftruncate(fd, length) == 0;
}

}  // namespace

ReplacedFile::ReplacedFile(const char* path, std::uint64_t size) {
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
  name_ = name_of(real);
  if (name_.empty()) {
    errno = EISDIR;  // a name that ends in a slash names a folder
    return;
  }
  folder_ = ::open(folder_of(real).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  bool opened = false;
  // A file this process could not write stays as it is, as it would when opened for writing.
  if (folder_ >= 0 && (!exists || ::faccessat(folder_, name_.c_str(), W_OK, AT_EACCESS) == 0)) {
    const bool creates = ::faccessat(folder_, ".", W_OK | X_OK, AT_EACCESS) == 0;
    if (creates) remove_leftovers(folder_);
    if (exists && !(creates && keeps_what_others_see(st))) {
      opened = open_in_place(size);
    } else {
      opened = open_replaced(exists ? (st.st_mode & 07777) : new_file_mode());
    }
  }
  if (!opened) {
    int saved = errno;
    discard();
    errno = saved;
  }
}

bool ReplacedFile::open_replaced(std::uint32_t mode) {
  // An unnamed file first: whatever ends the process before the end leaves nothing behind. Where
  // the file system has none, a named one, which a kill leaves as a hidden file beside the output.
  // When neither can be made (a full disk, no free inode), the write fails: never in place.
  int fd = ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0 && ::access("/proc/self/fd", X_OK) == 0) {
    anonymous_ = true;
  } else {
    if (fd >= 0) ::close(fd);
    for (int tries = 0; tries < 100; ++tries) {
      temp_ = temp_name();
      fd = ::openat(folder_, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0 || errno != EEXIST) break;
    }
    if (fd < 0) {
      temp_.clear();
      return false;
    }
  }
  (void)::fchmod(fd, static_cast<mode_t>(mode));
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    return false;
  }
  way_ = Way::Replaced;
  return true;
}

bool ReplacedFile::open_in_place(std::uint64_t size) {
  // Not truncated on opening: the old bytes stay until the new size is reserved. O_NONBLOCK keeps
  // a FIFO put in the file's place meanwhile from holding the open; it is refused below.
  int fd = ::openat(folder_, name_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) {
    errno = EINVAL;
    ok = false;
  }
  ok = ok && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 &&
       reserve(fd, st.st_size, size);
  if (ok) file_ = ::fdopen(fd, "wb");  // "w" of fdopen does not truncate
  if (file_ == nullptr) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    return false;
  }
  way_ = Way::InPlace;
  return true;
}

ReplacedFile::~ReplacedFile() { discard(); }

void ReplacedFile::discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!temp_.empty()) ::unlinkat(folder_, temp_.c_str(), 0);
  temp_.clear();
  if (folder_ >= 0) ::close(folder_);
  folder_ = -1;
}

bool ReplacedFile::commit(bool written) {
  if (file_ == nullptr) return false;
  bool ok = written && std::fflush(file_) == 0 && std::ferror(file_) == 0;
  switch (way_) {
    case Way::Direct:
      ok = std::fclose(file_) == 0 && ok;
      file_ = nullptr;
      return ok;
    case Way::InPlace: {
      // The file ends where the writing did, also when that is short of the size reserved.
      const off_t end = ::ftello(file_);
      ok = ok && end >= 0 && ::ftruncate(::fileno(file_), end) == 0;
      break;
    }
    case Way::Replaced:
      if (ok && anonymous_) {
        // The unnamed file gets a temporary name, which the rename below moves over the final one.
        std::string fd_path = "/proc/self/fd/" + std::to_string(::fileno(file_));
        for (int tries = 0; tries < 100; ++tries) {
          std::string name = temp_name();
          if (::linkat(AT_FDCWD, fd_path.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temp_ = std::move(name);
            break;
          }
          if (errno != EEXIST) break;
        }
        ok = !temp_.empty();
      }
      break;
  }
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (way_ == Way::Replaced) {
    ok = ok && ::renameat(folder_, temp_.c_str(), folder_, name_.c_str()) == 0;
    if (ok) temp_.clear();
  }
  discard();
  return ok;
}

OutputFile::OutputFile(const char* path, std::uint64_t size)
    : block_(std::make_unique_for_overwrite<unsigned char[]>(kBlockSize)), target_(path, size) {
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
