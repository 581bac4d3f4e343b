// The text block's rules: copies share one text, a text is changed in place only by its one
// holder, and values moved from or emptied hold the empty text.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "interp/ops.h"
#include "interp/value.h"

namespace {

using luvex::Kind;
using luvex::Value;

// Longer than a std::string holds in itself, so its characters have one address.
const std::string kLong = "a text longer than any short-string buffer";

TEST(TextBlock, CopiesShareOneTextAndNoneMayChangeIt) {
  Value a = Value::string(std::string(kLong));
  Value b = a;
  Value c;
  c = b;
  EXPECT_EQ(a.text().data(), b.text().data());
  EXPECT_EQ(a.text().data(), c.text().data());
  EXPECT_EQ(a.sole_text(), nullptr);
  EXPECT_EQ(c.sole_text(), nullptr);
  b = Value::number(1);
  c.set_boolean(true);
  ASSERT_NE(a.sole_text(), nullptr);
  EXPECT_EQ(a.sole_text()->data(), a.text().data());
  EXPECT_EQ(a.text(), kLong);
}

TEST(TextBlock, OnlyTheSoleHolderAppendsInPlace) {
  Value alone = luvex::joined_texts(Value::string(std::string(kLong)), Value::number(7));
  const luvex::TextBlock* block = alone.block;
  const char* chars = alone.text().data();
  luvex::concatenate(alone, Value::null());
  EXPECT_EQ(alone.text(), kLong + "7null");
  EXPECT_EQ(alone.block, block);
  EXPECT_EQ(alone.text().data(), chars);  // joined_texts leaves room for a short append

  Value shared = Value::string(std::string(kLong));
  Value other = shared;
  luvex::concatenate(shared, Value::string(std::string("!")));
  EXPECT_EQ(shared.text(), kLong + "!");
  EXPECT_EQ(other.text(), kLong);
  EXPECT_NE(shared.block, other.block);
  ASSERT_NE(other.sole_text(), nullptr);
  ASSERT_NE(shared.sole_text(), nullptr);
}

TEST(TextBlock, ValuesMovedFromOrEmptiedHoldTheEmptyText) {
  Value a = Value::string(std::string(kLong));
  Value b = std::move(a);
  EXPECT_EQ(a.kind, Kind::Str);  // NOLINT: a value moved from is read on purpose
  EXPECT_EQ(a.text(), "");
  EXPECT_FALSE(luvex::truth_of(a));
  EXPECT_EQ(luvex::text_form(a), "");
  EXPECT_EQ(b.text(), kLong);

  Value n = Value::number(-0.5);
  Value m = std::move(n);
  EXPECT_EQ(n.kind, Kind::Num);  // NOLINT: as above
  EXPECT_EQ(n.num, -0.5);

  Value copy = b;
  b.drop_text();
  EXPECT_EQ(b.kind, Kind::Str);
  EXPECT_EQ(b.text(), "");
  ASSERT_NE(copy.sole_text(), nullptr);
  EXPECT_EQ(copy.text(), kLong);

  Value empty = Value::string(std::string());
  EXPECT_TRUE(empty.is_str());
  EXPECT_EQ(empty.sole_text(), nullptr);
  luvex::concatenate(empty, Value::boolean(false));
  EXPECT_EQ(empty.text(), "false");
}

TEST(TextBlock, AValueGivenItselfKeepsItsText) {
  Value a = Value::string(std::string(kLong));
  Value& same = a;
  a = same;
  EXPECT_EQ(a.text(), kLong);
  a = std::move(same);
  EXPECT_EQ(a.text(), kLong);
  ASSERT_NE(a.sole_text(), nullptr);
}

}  // namespace
