#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "engine/assets/bundle.h"
#include "engine/core/result.h"

namespace pel::tools {

// The prefix of the marker asset that tells the app a bundle is scrambled.
inline constexpr std::string_view kScrambleMarkerPrefix = "____cryptosign____";

std::string scrambleMarker(std::string_view bundleName);

// The bundle file as it is, or the inner bundle of a scrambled one.
Result<assets::Bundle> readPlainBundle(const std::filesystem::path& path);

}  // namespace pel::tools
