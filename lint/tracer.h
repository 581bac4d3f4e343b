// Running a program exactly as `luvex run` does while telling its author of each silent failure,
// on standard error, at the file and line where it happens.
#pragma once

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "interp/trace.h"
#include "lint/program.h"
#include "lint/report.h"

namespace luvex::lint {

// A trace sink that reports each event at most once per line, event and name.
class Tracer : public TraceSink {
 public:
  Tracer(const Program& program, Reporter& reporter);
  void report(TraceEvent event, std::size_t line, std::string_view detail) override;

 private:
  const Program& program_;
  Reporter& reporter_;
  // For each line of the expanded text, the index of its loaded line (empty lines load none and
  // take the next one's).
  std::vector<std::size_t> loaded_of_text_;
  std::set<std::tuple<std::size_t, int, std::string>> seen_;
};

// Loads FILE as `luvex run` does and runs it with a tracer; returns the exit status that
// `luvex run` gives (1 after the system error report when FILE cannot be loaded, else 0).
int trace_run(const std::string& file, Reporter& reporter);

}  // namespace luvex::lint
