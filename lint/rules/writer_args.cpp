// writer-args: a writer given constant arguments that it refuses, or a path into a missing folder
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "lint/rules/rule.h"
#include "media/qor_wendrel.h"

namespace luvex::lint::rules {
namespace {
// Finds writer calls that are bound to fail, using only arguments whose value can be known without
// running the script. A direct call to a writer has its constants tested against that writer's
// limits and its path tested for a missing folder. A call to a user function that passes a
// parameter on as a writer's path gets the folder test alone. An argument whose value is unknown
// is never reported.
void check(const Facts& f, Findings& out);
}  // namespace

extern const Rule kWriterArgs;
const Rule kWriterArgs{
    "writer-args",
    {"a writer given constant arguments that it refuses, or a path into a missing folder",
     "A writer called with constant arguments that it refuses (a length, size, rate or "
     "tempo out of range, a path that is no string), also through a name that one line "
     "assigns a literal, or a path into a folder that does not exist below the working "
     "directory: a literal, a path built from one, a name holding one, or one passed to a "
     "function that hands it to a writer.",
     "A writer that refuses its arguments, or cannot open its file, yields false and "
     "writes nothing; a script that does not test the result goes on as if the file were "
     "there.",
     R"(ok = wendrel.write_wav('a.wav', 1, 220, 0, 0, 0.8, 4410, 1))",
     R"(ok = wendrel.write_wav('a.wav', 1, 220, 0, 0, 0.8, 44100, 1))", ""},
    &check};

namespace {

// Every call that the checks of calls look at, with where it goes.
template <class F>
void each_call(const Facts& f, F&& visit) {
  for (std::size_t i = 0; i < f.n; ++i) {
    if (!f.checks_line(i) || !f.stmts[i].has_expr || f.unclosed[i]) continue;
    const std::vector<CallUse>& calls = f.readings[i].calls;
    for (std::size_t k = 0; k < calls.size(); ++k)
      visit(i, static_cast<std::uint32_t>(k), calls[k], f.call_fates[i][k]);
  }
}

// The names of the parameters of the writers whose numbers are easily given in the wrong order.
std::string argument_order(const BuiltinRow& row) {
  // Any other writer gets an empty text, so the refusal message can append the result without a
  // test.
  if (row.name != "wendrel.write_wav" && row.name != "audio.write_groove_wav" &&
      row.name != "wendrel.write_frame") {
    return "";
  }
  std::string names;
  for (const BuiltinParam& p : row.params())
    names += (names.empty() ? "" : ", ") + std::string(p.name);
  return " (its arguments: " + names + ")";
}

// A path into a folder that does not exist: the writer cannot open its file.
void check_folder(const Facts& f, Findings& out, Order order, std::size_t i, Span arg,
                  std::string_view writer) {
  // A known beginning of the path is enough, because only the part before its last slash is
  // tested.
  std::optional<std::string> prefix =
      f.known_prefix(i, f.text(i).substr(arg.from, arg.to - arg.from));
  if (!prefix) return;
  std::size_t slash = prefix->rfind('/');
  // Without a slash the file goes into the working directory itself, and a slash at index 0 means
  // the root; neither needs a look. For 'out/takes/a.wav' the last slash is at 9, so the folder
  // tested is 'out/takes'.
  if (slash == std::string::npos || slash == 0) return;
  std::string dir = prefix->substr(0, slash);
  if (f.is_directory(dir)) return;
  std::string where = dir.starts_with("/") ? "" : " below the working directory";
  // When the folder is missing here but exists beside the script, the script was probably started
  // from another directory, and the message says so.
  std::string beside = f.is_directory(f.beside_script(dir)) ? "; run the script from its own "
                                                              "folder, which has one"
                                                            : "";
  out.add(order, i, arg.from,
          "there is no folder " + quoted(dir) + where + ": " + quoted(writer) +
              " cannot open its file and yields false (paths are relative to the "
              "working directory, not to the script)" +
              beside);
}

// Writer calls whose constant arguments the writer refuses: it yields false and writes no file.
void check_writer(const Facts& f, Findings& out, std::size_t i, std::uint32_t item,
                  const CallUse& call, const BuiltinRow& row) {
  std::string_view name = row.name;
  std::string_view line = f.text(i);
  std::map<std::size_t, std::string> via;  // argument -> the name its constant came through
  // Reading an argument also records in via the name its constant came through. A check must
  // therefore read argument k before it refuses it, or the note about that name is lost.
  auto arg = [&](std::size_t k) -> std::optional<Constant> {
    // A missing argument is treated like an unknown one: no value, so no refusal.
    if (k >= call.args.size()) return std::nullopt;
    std::string through;
    std::optional<Constant> c = f.constant_at(
        i, line.substr(call.args[k].from, call.args[k].to - call.args[k].from), &through);
    if (c && !through.empty()) via[k] = through + " is " + text_of(*c);
    return c;
  };
  // The place sets the order among the reports of one call: the path comes at 1, the folder at 2
  // and the numbers at 4.
  auto refuse = [&](std::uint32_t place, std::size_t k, const std::string& why) {
    std::string note = via.count(k) ? " (" + via[k] + ")" : "";
    out.add(line_order(Step::Call, item, place), i,
            k < call.args.size() ? call.args[k].from : call.at,
            quoted(name) + " refuses " + why + note + ": it yields false and writes no file" +
                argument_order(row));
  };
  if (std::optional<Constant> path = arg(0)) {
    if (path->kind != Constant::Text) {
      refuse(1, 0, "a path that is not a string (it reads as the empty path)");
    } else if (path->text.empty()) {
      refuse(1, 0, "the empty path");
    }
  }
  // The folder test works from the argument's text and not from the constant, so it also covers
  // paths of which only the beginning is known.
  if (!call.args.empty())
    check_folder(f, out, line_order(Step::Call, item, 2), i, call.args[0], name);
  auto number_arg = [&](std::size_t k) -> std::optional<double> {
    std::optional<Constant> c = arg(k);
    if (!c) return std::nullopt;
    return number_of(*c);
  };
  auto integer_arg = [&](std::size_t k) -> std::optional<std::int64_t> {
    std::optional<Constant> c = arg(k);
    if (!c) return std::nullopt;
    return integer_of(*c);
  };
  // At most one refusal comes out of this, since each of the first two returns. The sample count
  // is tested last, when any known length is above 0 and any known rate is at least 8000.
  auto samples = [&](std::size_t seconds_at, std::size_t rate_at) {
    std::optional<double> seconds = number_arg(seconds_at);
    std::optional<std::int64_t> rate = integer_arg(rate_at);
    if (seconds && *seconds <= 0) return refuse(4, seconds_at, "a length in seconds of 0 or less");
    if (rate && *rate < 8000) return refuse(4, rate_at, "a sample rate below 8000");
    // The product is taken in floating point, so a huge length cannot overflow an integer. A
    // length of 10 at rate 44100 gives 441000 samples to compare with the limit.
    if (seconds && rate && *seconds * static_cast<double>(*rate) >= QOR_WENDREL_WAV_SAMPLE_LIMIT) {
      refuse(4, seconds_at, "more samples than a WAV file holds");
    }
  };
  // The numbers are argument positions counted from 0. In write_wav('a.wav', 1, 220, 0, 0, 0.8,
  // 4410, 1) position 6 is 4410, which is refused as a rate below 8000.
  if (name == "wendrel.write_wav") samples(1, 6);
  if (name == "audio.write_groove_wav") samples(1, 5);
  if (name == "wendrel.write_frame") {
    // Width and height are tested independently, so a call with both out of range gets two
    // reports.
    for (std::size_t k : {1u, 2u}) {
      std::optional<std::int64_t> size = integer_arg(k);
      if (size && *size <= 0)
        refuse(4, k, k == 1 ? "a width of 0 or less" : "a height of 0 or less");
    }
  }
  if (name == "wendrel.write_midi") {
    std::optional<double> bpm = number_arg(1);
    // Written as a negation so that NaN is refused too: NaN <= 0 would be false.
    if (bpm && !(*bpm > 0)) refuse(4, 1, "a tempo of 0 or less");
  }
}

void check(const Facts& f, Findings& out) {
  each_call(f, [&](std::size_t i, std::uint32_t k, const CallUse& call, const CallFate& fate) {
    if (fate.kind == CallFate::Builtin && row_of(*fate.row).is_writer()) {
      check_writer(f, out, i, k, call, row_of(*fate.row));
    }
    if (fate.kind != CallFate::UserFunction) return;
    // A function that hands a parameter to a writer as its path.
    if (auto pp = f.path_params.find(fate.fn->name); pp != f.path_params.end()) {
      // Each entry pairs a parameter's position with the writer that receives it. The report
      // stands at the argument of the outer call, where the path is written, but names the writer
      // inside the function.
      for (const auto& [p, writer] : pp->second) {
        // A call may give fewer arguments than the function has parameters, and then there is no
        // path to test.
        if (p < call.args.size()) {
          check_folder(f, out, line_order(Step::Call, k, 2), i, call.args[p], writer);
        }
      }
    }
  });
}

}  // namespace
}  // namespace luvex::lint::rules
