// Fuzz target: the interpreter's own writers (audio.write_groove_wav and the wendrel.* built-ins)
// with the real built-ins and real files, inside a scratch folder that is the working folder
// during the run. The input chooses which files exist beforehand (with any bytes) and a sequence
// of calls with small arguments; the target writes the program itself, with names from a fixed
// list (files, a symbolic link to one of them, a folder, a name below a missing folder,
// /dev/null). Each call must answer as the media library called directly answers, and afterwards
// every file must hold either what it held before or the whole output of the last call that
// answered true for it; the link must still be a link, and no temporary file may be left.
#include <fuzzer/FuzzedDataProvider.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "interp/runtime.h"
#include "media/qor_wendrel.h"
#include "tests/fuzz/harness.h"
#include "tests/fuzz/memory_cap.h"
#include "tests/fuzz/scratch.h"

namespace {

using luvex_fuzz::check;

// The first four can hold files; "link" leads to the first.
constexpr const char* kNames[] = {"a.wav", "b.ppm", "c.mid", "d.json", "link", "dir", "missing/x", "/dev/null"};
constexpr std::size_t kFileNames = 4;
constexpr std::size_t kMaxCalls = 8;

std::string g_dir;
std::string g_home;

// What a file should hold at the end: bytes, or a groove WAV of so many samples (checked by its
// header and length, as no library function writes it).
struct Expected {
  std::string bytes;
  std::optional<std::uint32_t> groove_samples;
};

// A number that the script reads back exactly: a multiple of 1/16 written with 17 digits.
double number_from(FuzzedDataProvider& in, int low, int high) {
  return in.ConsumeIntegralInRange<int>(low * 16, high * 16) / 16.0;
}

std::string number_text(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// The file the name leads to in the model, or -1 when it is no file of the model.
int model_file(const std::string& name) {
  if (name == "link") return 0;
  for (std::size_t k = 0; k < kFileNames; ++k) {
    if (name == kNames[k]) return static_cast<int>(k);
  }
  return -1;
}

// Whether a write to the name can succeed: a file of the model or /dev/null.
bool writable(const std::string& name) { return model_file(name) >= 0 || name == "/dev/null"; }

void check_groove(const std::string& bytes, std::uint32_t samples) {
  std::uint64_t data = 2 * static_cast<std::uint64_t>(samples);
  check(bytes.size() == 44 + data, "a groove WAV holds its header and every sample");
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
  };
  check(bytes.compare(0, 4, "RIFF") == 0 && u32(4) == 36 + data && u32(40) == data,
        "a groove WAV's header tells its length");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = luvex_fuzz::make_scratch_dir("writers");
  g_home = luvex_fuzz::working_folder();
  return 0;
}

static int test_one_input(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::error_code ignored;
  std::string work = g_dir + "/work";
  std::string ref = g_dir + "/reference";
  std::filesystem::remove_all(work, ignored);
  std::filesystem::create_directories(work + "/dir");
  std::filesystem::create_directories(ref);
  check(::chdir(work.c_str()) == 0, "the scratch folder can be entered");
  std::filesystem::create_symlink("a.wav", "link");

  Expected expected[kFileNames];
  bool exists[kFileNames] = {};
  for (std::size_t k = 0; k < kFileNames; ++k) {
    if (!in.ConsumeBool()) continue;
    expected[k].bytes = in.ConsumeRandomLengthString(200);
    luvex_fuzz::write_file(kNames[k], expected[k].bytes);
    exists[k] = true;
  }

  std::string program;
  std::string want;
  std::string ref_file = ref + "/out";
  std::size_t calls = in.ConsumeIntegralInRange<std::size_t>(1, kMaxCalls);
  for (std::size_t c = 0; c < calls && in.remaining_bytes() > 0; ++c) {
    std::string name = kNames[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)];
    std::string args;
    auto num = [&](int low, int high) {
      double v = number_from(in, low, high);
      args += ", " + number_text(v);
      return v;
    };
    auto integer = [&](int low, int high) {
      int v = in.ConsumeIntegralInRange<int>(low, high);
      args += ", " + std::to_string(v);
      return v;
    };
    auto text = [&]() {
      std::string t = luvex_fuzz::text_from(in, 40);
      args += ", " + luvex_fuzz::literal(t);
      return t;
    };
    std::string call;
    int status = 0;
    std::optional<std::uint32_t> groove;
    std::filesystem::remove(ref_file, ignored);
    const char* out = ref_file.c_str();
    switch (in.ConsumeIntegralInRange<int>(0, 6)) {
      case 0: {
        call = "audio.write_groove_wav";
        double seconds = number_from(in, -1, 3) / 16;  // at most 3/16 s: short files
        args += ", " + number_text(seconds);
        num(0, 2000);
        num(-4, 4);
        num(-2, 2);
        double rate = in.PickValueInArray({7999.0, 8000.0, 8000.5, 11025.0});
        args += ", " + number_text(rate);
        auto irate = static_cast<std::int32_t>(rate);
        status = seconds > 0 && irate >= 8000;
        if (status) groove = static_cast<std::uint32_t>(std::fmax(seconds * irate, 1.0));
        break;
      }
      case 1: {
        call = "wendrel.write_wav";
        double seconds = number_from(in, -1, 3) / 16;
        args += ", " + number_text(seconds);
        double base = num(0, 2000), phase = num(-4, 4), depth = num(-2, 2), gain = num(-2, 2);
        int rate = in.PickValueInArray({7999, 8000, 11025});
        args += ", " + std::to_string(rate);
        int voices = integer(-1, 5);
        status = qor_wendrel_write_wav(out, seconds, base, phase, depth, gain, rate, voices);
        break;
      }
      case 2: {
        call = "wendrel.write_frame";
        int w = integer(-1, 12), h = integer(-1, 12);
        double t = num(-4, 4), phase = num(-4, 4), offset = num(-4, 4);
        int terms = integer(-1, 6);
        status = qor_wendrel_write_ppm(out, w, h, t, phase, offset, terms);
        break;
      }
      case 3: {
        call = "wendrel.write_midi";
        double bpm = num(-10, 300), seed = num(-100, 100);
        int steps = integer(-1, 40), channels = integer(-1, 17);
        status = qor_wendrel_write_midi(out, bpm, seed, steps, channels);
        break;
      }
      case 4: {
        call = "wendrel.write_world";
        double seed = num(-100, 100), eqr = num(-4, 4);
        int objects = integer(-1, 12), sz = integer(-1, 40);
        status = qor_wendrel_write_world(out, seed, eqr, objects, sz);
        break;
      }
      case 5: {
        call = "wendrel.write_project";
        std::string seed = text();
        double base = num(0, 2000), bpm = num(-10, 300), eqr = num(-4, 4);
        int symbols = integer(-1, 2), instruments = integer(-1, 8), steps = integer(-1, 40);
        status = qor_wendrel_write_project(out, seed.c_str(), base, bpm, eqr, symbols, instruments, steps);
        break;
      }
      default: {
        call = "wendrel.write_bundle_manifest";
        std::string t[6];
        for (std::string& piece : t) piece = text();
        status = qor_wendrel_write_bundle_manifest(out, t[0].c_str(), t[1].c_str(), t[2].c_str(),
                                                   t[3].c_str(), t[4].c_str(), t[5].c_str());
      }
    }
    bool ok = status == 1 && writable(name);
    program += "print " + call + "(" + luvex_fuzz::literal(name) + args + ")\n";
    want += ok ? "true\n" : "false\n";
    int file = model_file(name);
    if (ok && file >= 0) {
      expected[file].groove_samples = groove;
      expected[file].bytes = groove ? std::string() : luvex_fuzz::read_file(ref_file);
      exists[file] = true;
    }
  }

  static luvex_fuzz::Capture printed;
  luvex_fuzz::on_large_stack([&] {
    printed.clear();
    auto rt = std::make_unique<luvex::Runtime>();
    luvex_fuzz::lower_limits(*rt);
    rt->out = printed.stream();
    luvex::runtime_run(*rt, program);
    luvex::runtime_free(*rt);
  });
  check(printed.text() == want, "each writer answers as the media library answers");

  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(".")) left.insert(entry.path().filename());
  std::set<std::string> meant = {"link", "dir"};
  for (std::size_t k = 0; k < kFileNames; ++k) {
    if (exists[k]) meant.insert(kNames[k]);
  }
  check(left == meant, "the folder holds the outputs and nothing else: no temporary file is left");
  check(std::filesystem::is_symlink("link") && std::filesystem::read_symlink("link") == "a.wav",
        "the link stays a link to its file");
  check(std::filesystem::is_empty("dir"), "a folder named as the output stays as it was");
  for (std::size_t k = 0; k < kFileNames; ++k) {
    if (!exists[k]) continue;
    std::string bytes = luvex_fuzz::read_file(kNames[k]);
    if (expected[k].groove_samples) {
      check_groove(bytes, *expected[k].groove_samples);
    } else {
      check(bytes == expected[k].bytes, "each file holds its old bytes or the last whole output");
    }
  }
  check(::chdir(g_home.c_str()) == 0, "the working folder can be entered again");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return luvex_fuzz::capped(data, size, [&] { return test_one_input(data, size); });
}
