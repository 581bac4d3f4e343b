// Prints the table of built-ins and the predefined constants as JSON, for tools/builtin_lists.py,
// which writes the lists that the manual page and the playground's editor hold, and checks the
// README's tables against the table.
#include <cstdio>
#include <string>
#include <string_view>

#include "interp/builtins.h"

namespace {

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    // Plain char may be signed. Without this conversion a UTF-8 byte such as 0xE2 could be
    // negative, pass the test below 0x20 and be escaped as a control character.
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      // The escape takes six characters and the closing NUL, seven of the eight bytes.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

const char* kind_name(luvex::ArgKind k) {
  switch (k) {
    case luvex::ArgKind::Number: return "number";
    case luvex::ArgKind::Text: return "text";
    case luvex::ArgKind::Any: return "any";
  }
  return "any";
}

const char* result_name(luvex::Kind k) {
  switch (k) {
    case luvex::Kind::Num: return "number";
    case luvex::Kind::Str: return "text";
    case luvex::Kind::Bool: return "boolean";
    default: return "null";
  }
}

}  // namespace

int main() {
  std::string out = "{\"builtins\": [";
  bool first = true;
  for (const luvex::BuiltinRow& b : luvex::builtin_rows()) {
    // The separator goes before each element but the first, because JSON allows no comma after the
    // last one.
    out += first ? "\n" : ",\n";
    first = false;
    out += " {\"name\": " + quoted(b.name) + ", \"alias\": " + quoted(b.alias) +
           ", \"min_args\": " + std::to_string(b.min_args) + ", \"max_args\": " +
           std::to_string(b.max_args) + ", \"result\": " + quoted(result_name(b.result)) +
           ", \"call\": " + quoted(b.call) + ", \"yields\": " + quoted(b.yields) +
           ", \"example\": " + quoted(b.example) + ", \"params\": [";
    for (std::size_t k = 0; k < b.params().size(); ++k) {
      const luvex::BuiltinParam& p = b.params()[k];
      // The conditional yields a plain character pointer, so the std::string after it is what
      // makes the plus a concatenation.
      out += (k ? ", " : "") + std::string("{\"name\": ") + quoted(p.name) +
             ", \"meaning\": " + quoted(p.meaning) + ", \"unit\": " + quoted(p.unit) +
             ", \"accepted\": " + quoted(p.accepted) + ", \"kind\": " + quoted(kind_name(p.kind)) +
             "}";
    }
    out += "]}";
  }
  out += "\n], \"constants\": [";
  first = true;
  for (const luvex::PredefinedConstant& c : luvex::predefined_constants()) {
    out += first ? "\n" : ",\n";
    first = false;
    out += " {\"name\": " + quoted(c.name) + ", \"text\": " + quoted(c.text) +
           ", \"meaning\": " + quoted(c.meaning) + "}";
  }
  out += "\n]}\n";
  std::fputs(out.c_str(), stdout);
  return 0;
}
