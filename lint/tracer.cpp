// The run-time reports: what the engine tells the trace sink, worded for the script's author.
#include "lint/tracer.h"

#include <cstdio>
#include <memory>

#include "interp/builtins.h"
#include "common/text.h"
#include "interp/runtime.h"
#include "prep/imports.h"

namespace luvex::lint {
namespace {

// Turns the events the engine raises during a run into diagnostics placed in the script's own
// files. The run entry point loads the program, reports imports that miss an installed library,
// then attaches a tracer to the runtime and runs the expanded text. For each event the tracer
// converts the engine's line number, drops repeats, picks the wording and writes the report at
// once.
bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.';
}

// The 1-based column where `name` first stands as a whole name in the line, else 1.
std::size_t column_of(std::string_view line, std::string_view name) {
  // An empty name would match at every position, so it is settled before the search.
  if (name.empty()) return 1;
  // A match inside a longer name is passed over and the search goes on one character later. For
  // out in "cout = out", the match at 1 fails because c stands before it, and the one at 7 gives
  // column 8. Since a dot counts as part of a name, write_wav is not found inside
  // wendrel.write_wav.
  for (std::size_t at = line.find(name); at != std::string_view::npos;
       at = line.find(name, at + 1)) {
    bool starts = at == 0 || !is_name_char(line[at - 1]);
    bool ends = at + name.size() >= line.size() || !is_name_char(line[at + name.size()]);
    if (starts && ends) return at + 1;
  }
  return 1;
}

// The check is a bare pointer and owns nothing, so it must point at text that outlives the struct,
// as the string literals below do.
struct Wording {
  const char* check;
  std::string message;
};

Wording word(TraceEvent event, std::string_view detail) {
  std::string name(1, '\'');
  name.append(detail);
  name.push_back('\'');
  switch (event) {
    case TraceEvent::UndefinedName:
      return {"undefined-name", name + " is read while no variable has that name: it is null"};
    case TraceEvent::UnknownCall: {
      // The engine raises the same event for both cases. If the name does belong to a built-in,
      // the call can only have missed it by its argument count, so it goes under too-few-args.
      if (const Builtin* row = find_builtin(detail)) {
        return {"too-few-args", name + " was given fewer than its " +
                                    std::to_string(row->min_args) +
                                    " arguments, so the call reached no built-in and no function: "
                                    "it yields null"};
      }
      return {"unknown-call",
              "the call of " + name + " reached no built-in and no function: it yields null"};
    }
    case TraceEvent::BuiltinRefused: {
      const Builtin* row = find_builtin(detail);
      // The row may be null, so it is tested before its result kind is read. A numeric built-in
      // shows refusal as NaN, the others as false.
      if (row != nullptr && row->result == Kind::Num) return {"refused", name + " gave NaN"};
      if (detail == "fs.write_text" || detail.starts_with("wendrel.write_") ||
          detail == "audio.write_groove_wav") {
        return {"refused", name +
                               " refused its arguments or could not open its file: it "
                               "yields false and writes nothing"};
      }
      return {"refused", name + " yielded false"};
    }
    case TraceEvent::LoopCap:
      return {"loop-cap",
              "the loop stopped after 1,000,000 runs of its block, as if its "
              "condition had turned false"};
    case TraceEvent::DepthLimit:
      return {"depth-limit", "the call of " + name +
                                 " is nested too deep: it yields null without running its body"};
    case TraceEvent::VarDropped:
      return {"capacity", "no variable " + name + " is created: 512 variables exist already"};
    case TraceEvent::LineDropped:
      return {"capacity",
              "this line and all after it are dropped: a program loads at most "
              "8,192 lines"};
    case TraceEvent::FuncDropped:
      return {"capacity", "function " + name + " is not registered: 128 functions exist already"};
    case TraceEvent::ParamDropped:
      return {"capacity", "the parameters of " + name + " past the 24th are dropped"};
  }
  // Reached only by an event that has no case above; its detail is then passed on unworded.
  return {"trace", std::string(detail)};
}

}  // namespace

Tracer::Tracer(const Program& program, Reporter& reporter)
    : program_(program), reporter_(reporter) {
  std::size_t loaded = 0;
  std::size_t pos = 0;
  const std::string& text = program.expanded;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    loaded_of_text_.push_back(loaded);
    // Only a line of zero length is skipped; one that holds just spaces still counts.
    if (end > pos) ++loaded;
    pos = end + 1;
  }
}

// The engine numbers the lines of the text it was given; the program numbers the loaded ones.
void Tracer::report(TraceEvent event, std::size_t text_line, std::string_view detail) {
  std::size_t line = text_line < loaded_of_text_.size() ? loaded_of_text_[text_line] : text_line;
  // fs.exists answers a question: false is no failure.
  if (event == TraceEvent::BuiltinRefused && detail == "fs.exists") return;
  // The language has no null literal: a script writes `null` for the value on purpose.
  if (event == TraceEvent::UndefinedName && detail == "null") return;
  // The same event with the same detail is reported once for a line, so a name read in a loop does
  // not repeat its report on every round.
  if (!seen_.emplace(line, static_cast<int>(event), std::string(detail)).second) return;
  Diagnostic d;
  Wording w = word(event, detail);
  d.check = w.check;
  d.message = w.message;
  // An event whose line is not among the loaded ones is placed at the start of the first file,
  // which needs files to hold at least one entry.
  if (line < program_.lines.size()) {
    const SourceLine& sl = program_.lines[line];
    d.file = program_.files[sl.file];
    d.line = sl.line;
    d.column = column_of(sl.text, detail);
  } else {
    d.file = program_.files[0];
    d.line = 1;
    d.column = 1;
  }
  reporter_.write(d);
  std::fflush(stderr);
}

// Yields 1 only when the program cannot be loaded; reports made during the run do not change the
// result of 0.
int trace_run(const std::string& file, Reporter& reporter) {
  std::optional<Program> program = load_program(file);
  if (!program) {
    // perror reads errno, so no other call may come between the failed load and this one.
    std::perror(file.c_str());
    return 1;
  }
  // An import that finds nothing is no event of the run; where the library is installed but not
  // where the script looks for it, the import line says where it is, before the run.
  if (std::string note = installed_library_note(*program); !note.empty()) {
    for (const SourceLine& sl : program->lines) {
      std::string_view s = trim(sl.text);
      // Imports within library lines are not the script author's to change, so they are passed
      // over.
      if (sl.from_library || !s.starts_with("import ")) continue;
      std::string_view module = trim(s.substr(7));
      Diagnostic d;
      d.file = program->files[sl.file];
      d.line = sl.line;
      // The module is a view into the line's own text, so the distance between the two pointers is
      // its offset. In "import  tones", with two spaces, that is 8, giving column 9.
      d.column = static_cast<std::size_t>(module.data() - sl.text.data()) + 1;
      d.check = "import";
      d.message = "no library file '";
      d.message += library_file(program->library_dir, module_path(module));
      d.message += "' (relative to the working directory): this import line is skipped";
      d.message += note;
      reporter.write(d);
    }
    std::fflush(stderr);
  }
  auto rt = std::make_unique<Runtime>();
  Tracer tracer(*program, reporter);
  // The runtime holds a plain pointer to the tracer, which must be set before the run and stay
  // alive until it ends.
  rt->trace = &tracer;
  // This must be the same text the tracer counted its lines from, or its table would not fit the
  // engine's line numbers.
  runtime_run(*rt, program->expanded);
  runtime_free(*rt);
  return 0;
}

}  // namespace luvex::lint
