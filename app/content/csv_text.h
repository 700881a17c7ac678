#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace pel::app {

// The comma-separated texts that content ships (catalogue, address lists): no quoting, no
// escaping, one record a line.
namespace csv_text {

// Lines split at "\r\n", "\n" or "\r"; a final line break does not start another line, so an
// empty text has no lines.
std::vector<std::string_view> splitLines(std::string_view text);

// Fields split at every comma; an empty line is one empty field.
std::vector<std::string_view> splitFields(std::string_view line);

// The text without spaces and tabs at either end.
std::string_view trim(std::string_view text);

// A decimal integer with an optional sign, spaces and tabs allowed around it; 0 when the text
// is anything else or out of range.
std::int32_t parseInt(std::string_view text);

}  // namespace csv_text

}  // namespace pel::app
