// The engine: running a program and releasing what the run holds.
//
// Overview. A program is a list of lines; blocks are defined by indentation alone. What a line
// means is decided by its text only (which statement form it is, where its block ends, how its
// expressions group, which callee each call reaches, where a string literal stops), never by
// runtime values. So the pipeline reads each line once per run, the first time it executes:
//   1. parser.h recognises the statement form and reads the expression into a tree, keeping every
//      rule of the textual reading (the unread tail of a statement is dropped, "true(1)" leaves
//      "(1)" unread, both operands of "and"/"or" are evaluated, left first);
//   2. compiler.h turns the statement into one register program (instructions.h) and the tree
//      is dropped;
//   3. vm.h runs the programs: line after line, loops and calls in frames of its own on the heap,
//      so neither deep recursion nor deep expressions use the machine stack;
//   4. record.h is the state of a run, which loader.h fills from the program text; builtins.h is
//      the table of built-ins the programs call.
// reference.h is a second, plain evaluator of the same trees, used only to check the engine.
#pragma once

#include <string_view>

#include "interp/record.h"

namespace luvex {

// Resets the record, loads the program text (up to its first NUL) and executes it to its end or
// to a top-level return.
void runtime_run(Runtime& rt, std::string_view text);

// Releases everything the record owns; it is fit only for the next runtime_run.
void runtime_free(Runtime& rt);

}  // namespace luvex
