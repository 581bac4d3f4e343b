// Text formatting shared by the writers: printf conversions in the "C" locale, JSON numbers that
// are null when not finite, and JSON string escaping straight into the output.
#pragma once

#include <locale.h>

#include <string>

#include "output_file.h"

namespace wendrel {

// Makes the calling thread use the "C" locale while it lives, so that printf conversions write
// a decimal point whatever locale the process has chosen.
class CLocaleScope {
 public:
  CLocaleScope();
  ~CLocaleScope();
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t previous_ = nullptr;
};

// v printed with the single-number printf format (such as "%.17g"), or "null" when v is not
// finite. The caller holds a CLocaleScope.
std::string json_number(const char* format, double v);

// v printed with "%d".
std::string decimal(int v);

// Writes the text's bytes with a backslash before a double quote or a backslash, and bytes below
// 0x20 as \n, \t, \r, \b, \f or \u00XX; well-formed UTF-8 unchanged, and each maximal subpart of
// an ill-formed sequence (a stray byte, a sequence cut short, an overlong form, a surrogate) as
// U+FFFD in UTF-8, so the document is always valid. A null text writes nothing. `out` is an
// OutputFile, or a ByteCount for the size.
template <class Out>
void put_json_text(Out& out, const char* text);

}  // namespace wendrel
