// Prints the built-ins' texts as JSON, for the check that holds the README and the manual pages to
// them, and for regenerating the manual page's list of built-ins.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "interp/builtins.h"
#include "lint/builtin_docs.h"

int main() {
  nlohmann::json rows = nlohmann::json::array();
  for (const luvex::lint::BuiltinDoc& d : luvex::lint::builtin_docs()) {
    nlohmann::json params = nlohmann::json::array();
    for (const luvex::lint::ParamDoc& p : d.params) {
      params.push_back({{"name", p.name}, {"meaning", p.meaning}, {"unit", p.unit},
                        {"accepted", p.accepted}});
    }
    rows.push_back({{"name", d.name}, {"alias", d.alias}, {"call", d.call},
                    {"min_args", d.min_args}, {"yields", d.yields}, {"params", params}});
  }
  // The dispatch table, which every entry must match in name, alias and minimum.
  nlohmann::json table = nlohmann::json::array();
  for (const luvex::Builtin& b : luvex::builtin_table()) {
    table.push_back({{"name", b.name}, {"alias", b.alias}, {"min_args", b.min_args}});
  }
  std::puts(nlohmann::json{{"docs", rows}, {"table", table}}.dump(1).c_str());
  return 0;
}
