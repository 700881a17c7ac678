#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"

namespace pel::app {

// A pose file as its block readers take it: lines split at every comma, fields untrimmed.
using PoseCsvLine = std::vector<std::string>;
using PoseCsvLines = std::vector<PoseCsvLine>;

// Splits a pose file's text into lines (LF or CR LF) and the lines at commas.
PoseCsvLines SplitPoseFileText(std::string_view text);

// The lines of the block that the first line starting with `keyword` heads: the count in the
// header's second field, the lines right after it. None when no line starts with `keyword`;
// an error naming the keyword when the count is not a whole number or runs past the end.
Result<std::optional<std::vector<const PoseCsvLine*>>> FindPoseFileBlock(const PoseCsvLines& lines,
                                                                         std::string_view keyword);

// Plain decimal integers; floats in plain decimal or scientific form, "." as the separator,
// finite only. Errors quote the field.
Result<int> ParsePoseInt(std::string_view field);
Result<float> ParsePoseFloat(std::string_view field);

// A 32-bit float as pose files write it: at most 7 significant digits, no trailing zeros,
// scientific ("1.5E-05") when the decimal exponent is below -4 or above 6.
std::string FormatPoseFloat(float value);

// The line ending of the optional blocks' lines.
inline constexpr std::string_view kPoseBlockLineEnd = "\r\n";

}  // namespace pel::app
