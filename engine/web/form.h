#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/secret/secret.h"

namespace pel::web {

// One name=value pair of an HTML form, both UTF-8. Views of the caller's text: a value may
// be a secret, which the form never copies into plain memory.
using FormField = std::pair<std::string_view, std::string_view>;

// Percent-encodes one form name or value: only A-Z a-z 0-9 - . _ ~ stay as they are, every
// other byte (space, +, &, =, %, each byte of non-ASCII UTF-8) becomes %XX.
std::string urlEncode(std::string_view text);

// The body of an application/x-www-form-urlencoded POST: "name=value&name=value", in guarded
// memory.
Secret urlEncodeForm(const std::vector<FormField>& fields);

}  // namespace pel::web
