// The one way the writers produce a file: opened for binary writing, written front to back through
// a fixed 64 KiB block, and closed with a single verdict on whether every write, the flush and the
// close succeeded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace wendrel {

class OutputFile {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  // Creates or truncates path; is_open() tells whether that worked.
  explicit OutputFile(const char* path);
  // Closes the file if finish() did not; the result is then lost, as on an early return.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool is_open() const { return file_ != nullptr; }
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

  // Writes what is left of the block, flushes and closes; true when nothing failed since the
  // file was opened.
  bool finish();

 private:
  void put_large(const void* data, std::size_t size);
  void write_block();

  std::unique_ptr<unsigned char[]> block_;
  std::size_t used_ = 0;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

}  // namespace wendrel
