// The built-ins' texts for people, from the table of built-ins.
#include "interp/builtin_docs.h"

namespace luvex {
namespace {

// What every writer but fs.write_text adds to its result.
constexpr std::string_view kWrites =
    "; true when the file was written, false (and nothing written) when it refuses its arguments "
    "or cannot open the file";

}  // namespace

std::string builtin_markdown(const BuiltinRow& row) {
  std::string out = "```luvex\n" + std::string(row.call) + "\n```\n";
  // The blank line after this sentence ends the Markdown paragraph, so "Yields" starts a new one.
  if (!row.alias.empty())
    out += "The same built-in is also named `" + std::string(row.alias) + "`.\n\n";
  out += "Yields " + std::string(row.yields);
  // "fs.write_text" contains ".write_" too, hence the exception by name. kWrites opens with a
  // semicolon because it continues the "Yields" sentence, which the full stop below closes.
  if (row.name.find(".write_") != std::string_view::npos && row.name != "fs.write_text") {
    out += kWrites;
  }
  out += ".";
  if (row.min_args > 0) {
    out += " With fewer than " + std::to_string(row.min_args) +
           " arguments the call is no built-in: it yields null unless a function of that name "
           "exists.";
  }
  out += "\n";
  if (!row.params().empty()) {
    out += "\n| Parameter | Meaning | Unit | Accepted |\n|---|---|---|---|\n";
    for (const BuiltinParam& p : row.params()) {
      // Texts go in unescaped: a '|' or newline in one would break the table row.
      out += "| `" + std::string(p.name) + "` | " + std::string(p.meaning) + " | " +
             std::string(p.unit) + " | " + std::string(p.accepted) + " |\n";
    }
  }
  return out;
}

// Meaning m, unit u and accepted a give "m (u; a)"; the punctuation stays even when a text is
// empty.
std::string param_text(const BuiltinParam& p) {
  return std::string(p.meaning) + " (" + std::string(p.unit) + "; " + std::string(p.accepted) + ")";
}

}  // namespace luvex
