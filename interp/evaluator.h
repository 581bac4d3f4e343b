// Evaluating expression trees against a runtime.
//
// Three entry points share one tree: `eval` yields the value; `eval_number` and `eval_truth` yield
// the number conversion and the truth rule of that value, reading variables and arithmetic results
// without making a value first. Operands are always evaluated left to right, and both operands of
// every operator are evaluated.
#pragma once

#include "interp/parser.h"
#include "interp/runtime.h"
#include "interp/value.h"

namespace luvex {

Value eval(Runtime& rt, const Expr& e);
double eval_number(Runtime& rt, const Expr& e);
bool eval_truth(Runtime& rt, const Expr& e);

}  // namespace luvex
