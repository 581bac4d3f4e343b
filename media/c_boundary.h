// What every exported function of the media module needs at the C boundary: default visibility
// (everything else stays hidden) and a guard that keeps exceptions inside.
#pragma once

#define QOR_EXPORT __attribute__((visibility("default")))

namespace wendrel {

// Runs body and returns its result; an exception (an exhausted heap, say) becomes 0, "not
// written", because nothing may unwind through a C caller.
template <class Body>
int guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return 0;
  }
}

}  // namespace wendrel
