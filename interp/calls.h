// The call step: evaluating an argument list and invoking the callee that the parser chose.
//
// A user function runs against the caller's live variable table: the parameters are bound over the
// caller's variables, the body reads and writes them, and afterwards the caller's table is exactly
// as it was. Instead of copying the table, a call records each slot the body overwrites (once per
// slot) and drops the slots the body creates, so a call costs what its body changes.
#pragma once

#include "interp/parser.h"
#include "interp/runtime.h"
#include "interp/value.h"

namespace luvex {

Value eval_call(Runtime& rt, const Expr& call);

}  // namespace luvex
