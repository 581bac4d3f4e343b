// OutputFile: binary output in 64 KiB blocks, with every failure remembered until the close.
#include "output_file.h"

namespace wendrel {

OutputFile::OutputFile(const char* path)
    : block_(std::make_unique_for_overwrite<unsigned char[]>(kBlockSize)),
      file_(path ? std::fopen(path, "wb") : nullptr) {
  // The block is the buffer; a second one inside stdio would only copy it again.
  if (file_ != nullptr) std::setvbuf(file_, nullptr, _IONBF, 0);
}

OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void OutputFile::write_block() {
  if (used_ != 0 && std::fwrite(block_.get(), 1, used_, file_) != used_) failed_ = true;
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
  if (file_ == nullptr) return false;
  write_block();
  if (std::fflush(file_) != 0 || std::ferror(file_) != 0) failed_ = true;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

}  // namespace wendrel
