// The one way this system produces an output file. A regular file (or a name that does not exist
// yet) is written to a new temporary file in the same folder, which takes the final name only when
// it is complete: a run killed halfway, a full disk or a failed write leave the old file as it was,
// and of two runs writing the same name at once, each leaves a whole file. An existing file keeps
// its permission bits; a name reached through symbolic links replaces the file they lead to, and
// the links stay. Anything else (a FIFO, a terminal, /dev/null, /dev/stdout) is written directly.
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
  // Opens the stream; stream() is null when that failed (errno tells why).
  explicit ReplacedFile(const char* path);
  // Without commit(), the temporary file is removed and the old file stays.
  ~ReplacedFile();
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

  std::FILE* stream() const { return file_; }
  // Flushes and closes the stream and, when every write succeeded (`written`) and so did those
  // steps, gives the file its final name; true when the file is in place.
  bool commit(bool written);

 private:
  void discard();

  std::FILE* file_ = nullptr;
  std::string final_;     // the file that is replaced, links followed; empty when written directly
  std::string temp_;      // the temporary file's name, when it has one
  bool anonymous_ = false;  // an unnamed temporary file, which gets a name only at the end
};

// Binary output written front to back through a fixed 64 KiB block, and closed with a single
// verdict on whether every write, the flush, the close and the replacement succeeded.
class OutputFile {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  // Opens path for writing (above); is_open() tells whether that worked.
  explicit OutputFile(const char* path);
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

}  // namespace wendrel
