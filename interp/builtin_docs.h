// The built-ins' texts for people, made from their rows in the table of built-ins: the hover text
// in Markdown, and the documentation of each parameter as signature help shows it.
#pragma once

#include <string>

#include "interp/builtins.h"

namespace luvex {

// The hover text of a built-in: the call form as code, what it yields, and a table of its
// parameters.
std::string builtin_markdown(const BuiltinRow& row);

// One parameter as "meaning (unit; accepted)".
std::string param_text(const BuiltinParam& p);

}  // namespace luvex
