// Output capture, large-stack runs and script literals for the fuzz targets.
#include "tests/fuzz/harness.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <malloc.h>
#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "tests/fuzz/scratch.h"

namespace luvex_fuzz {
namespace {

// Programs that build long texts free them again at the end of every run; with the memory kept in
// the process instead of going back to the system, the next run finds its pages already mapped,
// where it would otherwise spend a third of its time in page faults.
const bool kMemoryKept = [] {
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, -1);
  return true;
}();

}  // namespace

std::string literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      if (!plain) out += '\\';
      out += c;
    }
  }
  return out + "'";
}

std::string text_from(FuzzedDataProvider& in, std::size_t most) {
  std::string s = in.ConsumeRandomLengthString(most);
  for (char& c : s) {
    if (c == '\0' || c == '\r') c = '_';
  }
  return s;
}

void lower_limits(luvex::Runtime& rt) {
  rt.max_loop_runs = kFuzzLoopRuns;
  rt.max_call_depth = kFuzzCallDepth;
  rt.max_steps = kFuzzSteps;
}

Capture::Capture(std::size_t bound) : bound_(bound) {
  stream_ = fopencookie(this, "w", cookie_io_functions_t{nullptr, &Capture::write, nullptr, nullptr});
  check(stream_ != nullptr, "the capture stream opens");
}

Capture::~Capture() { std::fclose(stream_); }

ssize_t Capture::write(void* cookie, const char* data, std::size_t size) {
  Capture& c = *static_cast<Capture*>(cookie);
  std::size_t room = c.text_.size() < c.bound_ ? c.bound_ - c.text_.size() : 0;
  std::size_t kept = size < room ? size : room;
  c.text_.append(data, kept);
  c.dropped_ += size - kept;
  return static_cast<ssize_t>(size);
}

const std::string& Capture::text() {
  std::fflush(stream_);
  return text_;
}

bool Capture::overflowed() {
  std::fflush(stream_);
  return dropped_ > 0;
}

void Capture::clear() {
  std::fflush(stream_);
  std::clearerr(stream_);
  text_.clear();
  dropped_ = 0;
}

namespace {

// One thread with a large stack serves every input: starting a thread per input would spend more
// time mapping its stack than most inputs take to run.
class StackWorker {
 public:
  bool start() {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_t thread;
    bool started = pthread_attr_setstacksize(&attr, std::size_t{256} << 20) == 0 &&
                   pthread_create(&thread, &attr, &StackWorker::serve, this) == 0;
    pthread_attr_destroy(&attr);
    if (started) pthread_detach(thread);
    return started;
  }

  // An exception that ends the work (the memory cap's, say) is thrown again on the caller's thread.
  void run(const std::function<void()>& work) {
    std::unique_lock<std::mutex> lock(mutex_);
    work_ = &work;
    wake_.notify_all();
    wake_.wait(lock, [&] { return work_ == nullptr; });
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  static void* serve(void* p) {
    StackWorker& self = *static_cast<StackWorker*>(p);
    std::unique_lock<std::mutex> lock(self.mutex_);
    for (;;) {
      self.wake_.wait(lock, [&] { return self.work_ != nullptr; });
      try {
        (*self.work_)();
      } catch (...) {
        self.error_ = std::current_exception();
      }
      self.work_ = nullptr;
      self.wake_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  const std::function<void()>* work_ = nullptr;
  std::exception_ptr error_;
};

}  // namespace

Capture& out_capture() {
  static Capture capture;
  return capture;
}

Capture& err_capture() {
  static Capture capture;
  return capture;
}

void on_large_stack(const std::function<void()>& work) {
  // Never destroyed: at exit the worker still waits on its condition, which must outlive it.
  static StackWorker* worker = [] {
    auto w = std::make_unique<StackWorker>();
    return w->start() ? w.release() : nullptr;
  }();
  if (worker != nullptr) {
    worker->run(work);
  } else {
    work();
  }
}

}  // namespace luvex_fuzz
