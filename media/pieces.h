// Large files made on several threads: a writer cuts its output into pieces (runs of pixels,
// blocks of samples) that depend only on their index, the pieces are made on a small crew of
// threads, and the calling thread hands them on in order. Internal to the media module and the
// interpreter's own tone writer; not part of the C interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace wendrel {

// The most threads one file is made on.
inline constexpr int kMaxThreads = 256;

// How many threads a file may be made on, 1 .. kMaxThreads; 1 until set_thread_count says
// otherwise. The setting holds for the whole process; a writer reads it once when it starts.
int thread_count();
// n below 1 counts as 1, above kMaxThreads as kMaxThreads.
void set_thread_count(int n);

// Fills bytes (room for piece_size of them) with piece i and returns how many it filled. Called
// on any of the crew's threads, for different pieces at once: it may only read shared state.
using MakePiece = std::function<std::size_t(std::uint64_t i, unsigned char* bytes)>;
// Takes piece i's bytes; false stops the work (no later piece is made or taken). Called on the
// calling thread only, for i = 0, 1, 2, ... in order.
using PutPiece = std::function<bool(const unsigned char* bytes, std::size_t size)>;

// Makes pieces 0 .. count - 1 and puts them in order. With one thread, or where no further
// thread can be started, the calling thread makes every piece itself, one after the other; the
// bytes are the same either way. Memory is two pieces per thread, whatever the count.
void make_in_order(std::uint64_t count, std::size_t piece_size, const MakePiece& make,
                   const PutPiece& put);

}  // namespace wendrel
