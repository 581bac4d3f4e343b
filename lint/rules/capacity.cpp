// capacity: lines past the 8,192nd, functions past the 128th, parameters past the 24th
#include <string>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
// Reports what a program loses to three limits: function headers that do not register, parameters
// past the last one kept and lines past the last one loaded. The losses are already listed in
// Facts, so check walks those lists and words the findings. Functions and parameters go out in one
// merged pass, the line limit after it. The declaration comes first because the table takes
// check's address.
void check(const Facts& f, Findings& out);
}  // namespace

// A const at namespace scope is local to its file unless it is first declared extern, so without
// this line no other file could link to the rule.
extern const Rule kCapacity;
const Rule kCapacity{
    "capacity",
    {"lines past the 8,192nd, functions past the 128th, parameters past the 24th",
     "A program longer than 8,192 lines, a function header past the 128th that would "
     "register, and a parameter past a function's 24th.",
     "What is past a limit is dropped without a word: the lines never run, calls of the "
     "function reach nothing, and the parameters are never bound.",
     R"(func mix(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19, a20, a21, a22, a23, a24, a25):
  return a25)",
     R"(func mix(a24, a25):
  return a25)",
     ""},
    &check};

namespace {

void check(const Facts& f, Findings& out) {
  // In the order the loader meets the headers.
  std::size_t dropped = 0, cut = 0;
  // Runs one step past the last function: there header becomes f.n, so headers dropped after the
  // last registered one come out too. Both cursors only move forward, which needs dropped and
  // cut_params in ascending order.
  for (std::size_t k = 0; k <= f.funcs.size(); ++k) {
    std::size_t header = k < f.funcs.size() ? f.funcs[k].line : f.n;
    for (; dropped < f.outline.dropped.size() && f.outline.dropped[dropped] < header; ++dropped) {
      std::size_t a = f.outline.dropped[dropped];
      Header h = read_header(f.text(a));
      out.add(stage_order(Stage::Functions), a, h.name_at,
              "only " + std::to_string(kMaxFuncs) + " functions register: " + quoted(h.name) +
                  " is not one of them, so its calls reach nothing");
    }
    if (k == f.funcs.size() || cut >= f.cut_params.size() || f.cut_params[cut] != k) continue;
    ++cut;
    out.add(stage_order(Stage::Functions), header, f.header_names[k],
            "only " + std::to_string(kMaxParams) +
                " parameters are kept: " + quoted(f.outline.functions[k].params[kMaxParams]) +
                " and the ones after it are never bound");
  }
  if (f.total > kMaxLines) {
    // As a zero-based index, kMaxLines is the first line past the limit. With a total of 8,200 the
    // message counts 8200 - 8192 - 1 = 7 lines after it. The 8,192 in the text is typed by hand
    // and has to follow the constant.
    Finding& g = out.add(stage_order(Stage::Capacity), kMaxLines, 0,
                         "a program loads at most 8,192 lines: this line and the " +
                             std::to_string(f.total - kMaxLines - 1) +
                             " after it are dropped and never run");
    g.capped = false;
  }
}

}  // namespace
}  // namespace luvex::lint::rules
