// What each built-in does, for people: its call form, what it yields (and when it yields null or
// false), and each parameter's meaning, unit and accepted range. The one source of these texts:
// the language server's hover and signature help and the playground's hover read it, and the
// README's built-in and writer tables are checked against it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace luvex::lint {

struct ParamDoc {
  std::string_view name;
  std::string_view meaning;
  std::string_view unit;
  std::string_view accepted;
};

struct BuiltinDoc {
  std::string_view name;
  std::string_view alias;  // the second name of the same built-in, or empty
  std::string_view call;   // the call form, as "pow(a, b)"
  std::size_t min_args = 0;
  std::string_view yields;  // what the call yields, and when it yields null, false or nothing
  std::vector<ParamDoc> params;
};

// Every built-in, in the order of the dispatch table.
std::span<const BuiltinDoc> builtin_docs();

// The entry named `name` (or whose alias it is), or null.
const BuiltinDoc* builtin_doc(std::string_view name);

// The hover text of an entry in Markdown: the call form as code, what it yields, and a table of
// its parameters.
std::string builtin_markdown(const BuiltinDoc& doc);

}  // namespace luvex::lint
