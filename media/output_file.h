// The one way this system produces an output file, for fs.write_text, every writer and build.
//
// Replaced by rename. A new file, or a regular file that this process owns (its owner and group)
// with one link, in a folder where this process may create files, is written to a new temporary
// file in the same folder, which takes the final name only when it is complete: a run killed
// halfway, a full disk or a failed write leave the old file as it was, and of two runs writing the
// same name at once, each leaves a whole file. The file keeps its permission bits. The temporary
// file is unnamed where the system allows (O_TMPFILE), and is given a short hidden name,
// ".luvex-<host>-<pid>-<n>.tmp", only for the moment between linkat and renameat; where unnamed
// files are not to be had, it has that name while it is written. Names are taken relative to an
// open descriptor of the folder, so every name that the system opens can be written.
//
// Written in place. A file with more than one link, a file of another owner or group, and a file
// in a folder where this process may not create files cannot be replaced without changing what
// other names, other users or the folder show: it is overwritten in place, as a shell's ">" does.
// Before a byte changes, the whole new size is reserved (fallocate; posix_fallocate where the file
// system has no fallocate) and the file gets its final length, so a full disk is found while the
// old content is still whole. A kill or a failed write after that leaves the new bytes written so
// far followed by the old file's (or zeros beyond its end), at the final length.
//
// Never in place after a failed try: when the temporary file cannot be made (a full disk, no free
// inode), the write fails and the old file stays.
//
// Leftovers. A kill between naming the temporary file and the rename, or during a whole write
// where unnamed files are not to be had, leaves the hidden file. The first write into a folder in
// each process removes every such file there of this host whose process is gone and that belongs
// to this process's user.
//
// Links. A name reached through symbolic links writes the file they lead to, and the links stay,
// except that a link is never followed where the system itself would refuse it: one in a
// world-writable sticky folder whose owner is neither this process's user nor the folder's owner.
// The write then fails and nothing is touched.
//
// Anything other than a regular file (a FIFO, a terminal, /dev/null, /dev/stdout) is written
// directly, and so is every file of the browser's playground.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace wendrel {

// A stream for writing path from the start, and the step that puts the written file in place.
class ReplacedFile {
 public:
  // Opens the stream for an output of `size` bytes (what a write in place reserves); stream() is
  // null when that failed (errno tells why).
  ReplacedFile(const char* path, std::uint64_t size);
  // Without commit(), a temporary file is removed and the old file stays.
  ~ReplacedFile();
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

  std::FILE* stream() const { return file_; }
  // Flushes and closes the stream and, when every write succeeded (`written`) and so did those
  // steps, gives the file its final name (or its final length, in place); true when the file is
  // in place.
  bool commit(bool written);

 private:
  enum class Way { Direct, Replaced, InPlace };

  bool open_replaced(std::uint32_t mode);
  bool open_in_place(std::uint64_t size);
  void discard();

  std::FILE* file_ = nullptr;
  Way way_ = Way::Direct;
  int folder_ = -1;         // the output's folder, when the file is written there
  std::string name_;        // the output's name in that folder
  std::string temp_;        // the temporary file's name there, when it has one
  bool anonymous_ = false;  // an unnamed temporary file, which gets a name only at the end
};

// Binary output written front to back through a fixed 64 KiB block, and closed with a single
// verdict on whether every write, the flush, the close and the replacement succeeded.
class OutputFile {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  // Opens path for an output of `size` bytes (above); is_open() tells whether that worked.
  OutputFile(const char* path, std::uint64_t size);
  // Without finish(), the output is abandoned, as on an early return: the old file stays.
  ~OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool is_open() const { return target_.stream() != nullptr && !finished_; }
  // Whether a write has failed already: a writer can stop there instead of computing the rest.
  bool failed() const { return failed_; }

  // Small pieces are copied into the block, which goes to the file whenever it is full.
  void put(const void* data, std::size_t size) {
    if (size <= kBlockSize - used_) {
      std::memcpy(block_.get() + used_, data, size);
      used_ += size;
    } else {
      put_large(data, size);
    }
  }
  void put(std::string_view text) { put(text.data(), text.size()); }
  void put_u16le(std::uint16_t v) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(v),
                                    static_cast<unsigned char>(v >> 8)};
    put(bytes, sizeof bytes);
  }
  void put_u32be(std::uint32_t v) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
        static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    put(bytes, sizeof bytes);
  }

  // Writes what is left of the block and puts the file in place; true when nothing failed since
  // the file was opened.
  bool finish();

 private:
  void put_large(const void* data, std::size_t size);
  void write_block();

  std::unique_ptr<unsigned char[]> block_;
  std::size_t used_ = 0;
  ReplacedFile target_;
  bool failed_ = false;
  bool finished_ = false;
};

// Counts what a writer would put, for the size of an output whose length comes out of formatting
// (the documents): the same calls as OutputFile, and nothing written.
class ByteCount {
 public:
  void put(const void*, std::size_t size) { size_ += size; }
  void put(std::string_view text) { size_ += text.size(); }
  void put_u16le(std::uint16_t) { size_ += 2; }
  void put_u32be(std::uint32_t) { size_ += 4; }
  bool failed() const { return false; }
  std::uint64_t size() const { return size_; }

 private:
  std::uint64_t size_ = 0;
};

}  // namespace wendrel
