// The table of built-ins: the dispatch rows are its rows, and the predefined constants' texts are
// the numbers the runs start with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "interp/builtins.h"
#include "interp/runtime.h"
#include "tests/interp/run_program.h"

namespace luvex {
namespace {

TEST(BuiltinTable, DispatchRowsAreTheTableRowsInOrder) {
  ASSERT_EQ(builtin_table().size(), builtin_rows().size());
  for (std::size_t k = 0; k < builtin_rows().size(); ++k) {
    const BuiltinRow& row = builtin_rows()[k];
    const Builtin& b = builtin_table()[k];
    EXPECT_EQ(&row_of(b), &row);
    EXPECT_EQ(b.fn, row.fn) << row.name;
    EXPECT_EQ(find_builtin(row.name), &b) << row.name;
    if (!row.alias.empty()) {
      EXPECT_EQ(builtin_row(row.alias), &row) << row.alias;
    }
    // Every argument it reads has its parameter, and the example calls it.
    EXPECT_LE(row.min_args, row.max_args) << row.name;
    EXPECT_EQ(row.params().size(), row.max_args) << row.name;
    EXPECT_NE(row.example.find(std::string(row.name) + "("), std::string_view::npos) << row.name;
  }
  EXPECT_EQ(builtin_row("no.such"), nullptr);
  EXPECT_EQ(builtin_row(""), nullptr);
}

TEST(BuiltinTable, ConstantTextsReadBackAsTheValuesARunStartsWith) {
  std::string script;
  for (const PredefinedConstant& c : predefined_constants()) {
    EXPECT_EQ(std::strtod(std::string(c.text).c_str(), nullptr), c.value) << c.name;
    script += "print " + std::string(c.name) + " == " + std::string(c.text) + "\n";
  }
  std::string expected;
  for (std::size_t k = 0; k < predefined_constants().size(); ++k) expected += "true\n";
  EXPECT_EQ(testing::run_program(script), expected);
}

}  // namespace
}  // namespace luvex
