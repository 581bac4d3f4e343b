// OutputFile: binary output through stdio with every failure remembered until the close.
#include "output_file.h"

namespace wendrel {

OutputFile::OutputFile(const char* path) : file_(path ? std::fopen(path, "wb") : nullptr) {}

OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void OutputFile::put(const void* data, std::size_t size) {
  if (std::fwrite(data, 1, size, file_) != size) failed_ = true;
}

void OutputFile::put_u16le(std::uint16_t v) {
  const unsigned char bytes[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
  put(bytes, sizeof bytes);
}

void OutputFile::put_u32be(std::uint32_t v) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(v >> 24),
                                  static_cast<unsigned char>(v >> 16),
                                  static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
  put(bytes, sizeof bytes);
}

bool OutputFile::finish() {
  if (file_ == nullptr) return false;
  if (std::fflush(file_) != 0 || std::ferror(file_) != 0) failed_ = true;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

}  // namespace wendrel
