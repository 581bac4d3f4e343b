// What reading a container must give, taken straight from its layout, for the fuzz targets'
// checks: the stored source, and what the index command prints and returns.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace luvex_fuzz {

// The source a reader must return for a file holding bytes, or nothing when it is no container.
std::optional<std::string> expected_source(std::string_view bytes);

struct IndexResult {
  int status = 0;
  std::string printed;
  bool operator==(const IndexResult&) const = default;
};

// What the index command must print: the index section, the legacy message for anything without
// one, or nothing with status 1 when the file ends inside the header or the lengths promise more
// than the file holds.
IndexResult expected_index(std::string_view bytes);

// The bytes of a current container holding source, with the index given.
std::string container_bytes(std::string_view source, std::string_view index);

}  // namespace luvex_fuzz
