// A strict JSON reader for the fuzz targets' checks, written apart from the writers: the whole
// document must be well-formed UTF-8 and follow the JSON grammar exactly (no trailing commas, no
// raw control characters in strings, nothing after the value but white space).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace luvex_fuzz::json {

struct Value {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool truth = false;
  std::string text;  // a string's decoded UTF-8 bytes, or a number as written
  std::vector<Value> items;          // an array's items, or an object's member values
  std::vector<std::string> keys;     // an object's member names, in order

  // The first member of an object named key, or null.
  const Value* member(std::string_view key) const;
};

// The document's value, or nothing when it is not valid JSON in well-formed UTF-8.
std::optional<Value> parse_strict(std::string_view document);

// Whether bytes are well-formed UTF-8 (shortest forms, no surrogates, nothing above U+10FFFF).
bool is_utf8(std::string_view bytes);

// The NUL-terminated text with every maximal subpart of an ill-formed UTF-8 sequence replaced by
// U+FFFD: the longest run of bytes that begins some well-formed sequence, or a single byte that
// begins none.
std::string replace_ill_formed(const char* text);

}  // namespace luvex_fuzz::json
