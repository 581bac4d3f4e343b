// The fuzz targets' counting heap and the cap on one input's share of it.
#include "tests/fuzz/memory_cap.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "tests/fuzz/scratch.h"

namespace luvex_fuzz {
namespace {

// Bytes held through operator new, counted by the allocator's usable sizes.
std::atomic<std::int64_t> g_live{0};
// While a run is armed, an allocation that would take g_live past g_limit is refused.
std::atomic<bool> g_armed{false};
// An absolute value of g_live, not a size per run: the constructor of Armed sets it to what is
// held at that moment plus kRunHeapBytes.
std::atomic<std::int64_t> g_limit{0};
// Stays set from the first refusal until the next run is armed, so a refusal still counts after
// the program has caught its exception.
std::atomic<bool> g_reached{false};

// The replacement allocator below is the one place of the tree that calls malloc and free itself:
// operator new has nothing else to stand on.
void* allocate(std::size_t size, std::size_t align, bool may_throw) {
  // A request that lands exactly on the limit passes. With 100 bytes left, 100 are granted and 101
  // refused. The refusal comes before the loop below, so no new handler is called for it.
  if (g_armed.load(std::memory_order_relaxed) &&
      g_live.load(std::memory_order_relaxed) + static_cast<std::int64_t>(size) >
          g_limit.load(std::memory_order_relaxed)) {
    g_reached.store(true, std::memory_order_relaxed);
    if (may_throw) throw std::bad_alloc();
    return nullptr;
  }
  // Each round tries once and then lets the installed handler free memory. The handler has to make
  // progress, throw or end the process, or the loop goes on.
  for (;;) {
    void* p = nullptr;
    // The plain forms pass 0 and so take malloc, whose blocks already suit max_align_t. A size of
    // 0 is raised because operator new must return a non-null pointer even then.
    if (align <= alignof(std::max_align_t)) {
      p = std::malloc(size == 0 ? 1 : size);
    } else if (::posix_memalign(&p, align, size == 0 ? align : size) != 0) {
      p = nullptr;
    }
    if (p != nullptr) {
      // The usable size is counted instead of the requested one because release() has only the
      // pointer and can ask for the same number again, so both sides cancel out.
      g_live.fetch_add(static_cast<std::int64_t>(::malloc_usable_size(p)),
                       std::memory_order_relaxed);
      return p;
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      if (may_throw) throw std::bad_alloc();
      return nullptr;
    }
    handler();
  }
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  // The size has to be read before free, after which the block may no longer be examined.
  g_live.fetch_sub(static_cast<std::int64_t>(::malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

// SHA-1 of the input, in hexadecimal: libFuzzer's name for it.
std::string sha1_hex(const std::uint8_t* data, std::size_t size) {
  std::array<std::uint32_t, 5> h = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                    0xC3D2E1F0u};
  auto rotl = [](std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); };
  std::string message(reinterpret_cast<const char*>(data), size);
  // Padding fills the last block up to its 8 length bytes. A 3-byte input gets 0x80 and 52 zeros
  // to reach 56, then the length makes 64; a 56-byte input no longer fits and grows to 128, two
  // blocks.
  message += static_cast<char>(0x80);
  while (message.size() % 64 != 56) message += '\0';
  const std::uint64_t bits = static_cast<std::uint64_t>(size) * 8;
  // The length in bits goes in with its highest byte first, as the words below are read.
  for (int i = 7; i >= 0; --i) message += static_cast<char>((bits >> (8 * i)) & 0xFF);
  for (std::size_t block = 0; block < message.size(); block += 64) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
      const auto* b = reinterpret_cast<const unsigned char*>(&message[block + 4 * i]);
      w[i] = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
             (std::uint32_t{b[2]} << 8) | b[3];
    }
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      std::uint32_t f = 0;
      std::uint32_t k = 0;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999u;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1u;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDCu;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6u;
      }
      const std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = rotl(b, 30);
      b = a;
      a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
  char hex[41];
  // Each call writes 8 digits and a NUL that the next call overwrites; the last NUL lands in
  // hex[40].
  for (int i = 0; i < 5; ++i) std::snprintf(hex + 8 * i, 9, "%08x", h[i]);
  return hex;
}

// Names the input on standard error, and keeps it in $LUVEX_FUZZ_CAPPED when that is set.
void report_capped(const std::uint8_t* data, std::size_t size) {
  const std::string name = "capped-" + sha1_hex(data, size);
  std::fprintf(stderr, "luvex fuzz memory cap: %s held more than %lld MiB; its run was cut short\n",
               name.c_str(), static_cast<long long>(kRunHeapBytes >> 20));
  const char* folder = std::getenv("LUVEX_FUZZ_CAPPED");
  if (folder == nullptr || folder[0] == '\0') return;
  const std::string path = std::string(folder) + "/" + name;
  struct stat st;
  // The name is derived from the bytes, so a file already there stands for the same input and is
  // left alone.
  if (::stat(path.c_str(), &st) == 0) return;
  ::mkdir(folder, 0777);
  write_file(path, std::string_view(reinterpret_cast<const char*>(data), size));
}

// Arms the cap for one run and disarms it on every way out.
class Armed {
 public:
  // The flag and the limit are set before g_armed, so that no allocation is measured against the
  // previous run's limit. With 40 MiB held, the limit becomes 296 MiB.
  Armed() {
    g_reached.store(false);
    g_limit.store(g_live.load() + kRunHeapBytes);
    g_armed.store(true);
  }
  ~Armed() { g_armed.store(false); }
  Armed(const Armed&) = delete;
  Armed& operator=(const Armed&) = delete;
};

}  // namespace

// False outside a run even if g_reached is still set, which makes fail() abort there instead of
// throwing CapReached.
bool cap_reached() {
  return g_armed.load(std::memory_order_relaxed) && g_reached.load(std::memory_order_relaxed);
}

int capped(const std::uint8_t* data, std::size_t size, const std::function<int()>& work) {
  // Asked once, on the first call and before the cap is armed, so later runs return to the same
  // folder.
  static const std::string home = working_folder();
  bool cut = false;
  int result = 0;
  {
    Armed armed;
    try {
      result = work();
    } catch (const std::bad_alloc&) {
      // A bad_alloc without a refusal by the cap is passed on to the caller.
      if (!cap_reached()) throw;
      cut = true;
    } catch (const CapReached&) {
      cut = true;
    }
    // Covers a run that swallowed the refusal and returned normally; its result is dropped too. It
    // must be read inside this block, since cap_reached() is false once armed is destroyed.
    cut = cut || cap_reached();
  }
  if (!cut) return result;
  // Comes before the report so that a relative LUVEX_FUZZ_CAPPED is resolved from the starting
  // folder.
  if (::chdir(home.c_str()) != 0) fail("the working folder is entered again");
  report_capped(data, size);
  return 0;
}

}  // namespace luvex_fuzz

// Every form of the global allocation functions, so that each delete meets the new that made it.
void* operator new(std::size_t size) { return luvex_fuzz::allocate(size, 0, true); }
void* operator new[](std::size_t size) { return luvex_fuzz::allocate(size, 0, true); }
// A refusal gives null here, but g_reached is set all the same, so capped() still treats the run
// as cut short.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return luvex_fuzz::allocate(size, 0, false);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return luvex_fuzz::allocate(size, 0, false);
}
void* operator new(std::size_t size, std::align_val_t align) {
  return luvex_fuzz::allocate(size, static_cast<std::size_t>(align), true);
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return luvex_fuzz::allocate(size, static_cast<std::size_t>(align), true);
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return luvex_fuzz::allocate(size, static_cast<std::size_t>(align), false);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return luvex_fuzz::allocate(size, static_cast<std::size_t>(align), false);
}
void operator delete(void* p) noexcept { luvex_fuzz::release(p); }
void operator delete[](void* p) noexcept { luvex_fuzz::release(p); }
// The size passed in is not needed, since release() asks the allocator.
void operator delete(void* p, std::size_t) noexcept { luvex_fuzz::release(p); }
void operator delete[](void* p, std::size_t) noexcept { luvex_fuzz::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { luvex_fuzz::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { luvex_fuzz::release(p); }
// Memory from posix_memalign is returned with free like any other, so the alignment can be
// ignored.
void operator delete(void* p, std::align_val_t) noexcept { luvex_fuzz::release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { luvex_fuzz::release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { luvex_fuzz::release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { luvex_fuzz::release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  luvex_fuzz::release(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  luvex_fuzz::release(p);
}
