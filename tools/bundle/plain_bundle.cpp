#include "tools/bundle/plain_bundle.h"

#include <fmt/format.h>

#include "engine/crypto/scrambler.h"

namespace pel::tools {

std::string scrambleMarker(std::string_view bundleName) {
    return fmt::format("{}{}", kScrambleMarkerPrefix, bundleName);
}

Result<assets::Bundle> readPlainBundle(const std::filesystem::path& path) {
    auto bundle = assets::Bundle::fromFile(path);
    if (!bundle || !bundle->contains(scrambleMarker(bundle->name()))) {
        return bundle;
    }
    auto inner = bundle->asset(bundle->name(), assets::AssetKind::Text);
    if (!inner) {
        return Error{fmt::format("{} is marked scrambled but holds no asset \"{}\"", path.string(),
                                 bundle->name())};
    }
    auto plain = assets::Bundle::fromBytes(crypto::scramble(inner->bytes(), crypto::kContentKey));
    if (!plain) {
        return Error{fmt::format("{}: the scrambled bundle inside is broken: {}", path.string(),
                                 plain.error().message)};
    }
    return plain;
}

}  // namespace pel::tools
