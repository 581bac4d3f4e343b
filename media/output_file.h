// The one way the writers produce a file: opened for binary writing, written front to back, and
// closed with a single verdict on whether every write, the flush and the close succeeded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace wendrel {

class OutputFile {
 public:
  // Creates or truncates path; is_open() tells whether that worked.
  explicit OutputFile(const char* path);
  // Closes the file if finish() did not; the result is then lost, as on an early return.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool is_open() const { return file_ != nullptr; }

  void put(const void* data, std::size_t size);
  void put(std::string_view text) { put(text.data(), text.size()); }
  void put_byte(unsigned char byte) { put(&byte, 1); }
  void put_u16le(std::uint16_t v);
  void put_u32be(std::uint32_t v);

  // Flushes and closes; true when nothing failed since the file was opened.
  bool finish();

 private:
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

}  // namespace wendrel
