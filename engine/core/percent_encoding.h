#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pel {

// Percent-decodes once (addresses: request targets, file:// paths); none when a "%" is not
// followed by two hex digits. "%00" decodes to a NUL byte: callers that make paths refuse it.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace pel
