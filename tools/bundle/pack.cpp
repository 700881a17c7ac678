#include "tools/bundle/pack.h"

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/storage/file_io.h"
#include "tools/bundle/figure_check.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace pel::tools {
namespace {

Result<std::string> stringField(const json& object, const char* key, std::string_view where) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return Error{fmt::format("{}: \"{}\" must be a string", where, key)};
    }
    return it->get<std::string>();
}

Result<void> onlyKnownKeys(const json& object, std::initializer_list<std::string_view> known,
                           std::string_view where) {
    for (const auto& [key, value] : object.items()) {
        if (std::find(known.begin(), known.end(), key) == known.end()) {
            return Error{fmt::format("{}: unknown key \"{}\"", where, key)};
        }
    }
    return {};
}

// The asset file inside the source folder: relative, without "..", and still inside once
// symbolic links are followed.
Result<fs::path> assetPath(const fs::path& root, const std::string& file, std::string_view where) {
    const fs::path relative(file);
    if (file.empty() || relative.is_absolute() || relative.has_root_name() ||
        relative.has_root_directory()) {
        return Error{fmt::format("{}: file \"{}\" must be a relative path", where, file)};
    }
    for (const auto& part : relative) {
        if (part == "..") {
            return Error{fmt::format("{}: file \"{}\" may not contain \"..\"", where, file)};
        }
    }
    std::error_code ec;
    const fs::path resolved = fs::canonical(root / relative, ec);
    if (ec) {
        return Error{fmt::format("{}: cannot find file \"{}\": {}", where, file, ec.message())};
    }
    const auto [rootEnd, pathIt] =
        std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    if (rootEnd != root.end()) {
        return Error{fmt::format("{}: file \"{}\" leads outside the source folder", where, file)};
    }
    if (!fs::is_regular_file(resolved, ec)) {
        return Error{fmt::format("{}: \"{}\" is not a regular file", where, file)};
    }
    return resolved;
}

// The templates and the model files of the folder, for the checks made once all are read.
struct ReadAssets {
    std::vector<std::pair<std::string, json>> templates;
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> meshes;
};

Result<void> addAsset(assets::BundleWriter& writer, const fs::path& root, const json& entry,
                      std::size_t index, ReadAssets& read) {
    std::string where = fmt::format("asset {}", index);
    if (!entry.is_object()) {
        return Error{fmt::format("{}: must be an object", where)};
    }
    if (auto keys = onlyKnownKeys(entry, {"name", "kind", "file"}, where); !keys) {
        return keys;
    }
    auto name = stringField(entry, "name", where);
    if (!name) {
        return name.error();
    }
    where = fmt::format("asset \"{}\"", *name);
    auto kindName = stringField(entry, "kind", where);
    auto file = stringField(entry, "file", where);
    if (!kindName || !file) {
        return kindName ? file.error() : kindName.error();
    }
    const auto kind = assets::parseAssetKind(*kindName);
    if (!kind) {
        return Error{
            fmt::format("{}: unknown kind \"{}\" (template, text, image, font, audio, "
                        "mesh or material)",
                        where, *kindName)};
    }
    auto path = assetPath(root, *file, where);
    if (!path) {
        return path.error();
    }
    auto bytes = readFile(*path);
    if (!bytes) {
        return Error{fmt::format("{}: {}", where, bytes.error().message)};
    }
    if (*kind == assets::AssetKind::Template) {
        json parsed = json::parse(bytes->begin(), bytes->end(), nullptr, false);
        if (parsed.is_discarded()) {
            return Error{fmt::format("{}: template file \"{}\" is not valid JSON", where, *file)};
        }
        read.templates.emplace_back(*name, std::move(parsed));
    } else if (*kind == assets::AssetKind::Mesh) {
        read.meshes[*name] = *bytes;
    }
    if (auto added = writer.add(*name, *kind, *bytes); !added) {
        return Error{fmt::format("{}: {}", where, added.error().message)};
    }
    return {};
}

}  // namespace

Result<assets::Bytes> packFolder(const fs::path& sourceFolder,
                                 const std::optional<std::string>& nameOverride) {
    std::error_code ec;
    const fs::path root = fs::canonical(sourceFolder, ec);
    if (ec || !fs::is_directory(root, ec)) {
        return Error{fmt::format("{} is not a folder", sourceFolder.string())};
    }
    auto text = readTextFile(root / kPackManifestName);
    if (!text) {
        return text.error();
    }
    const json manifest = json::parse(*text, nullptr, false);
    const std::string where = (root / kPackManifestName).string();
    if (manifest.is_discarded() || !manifest.is_object()) {
        return Error{fmt::format("{}: not a JSON object", where)};
    }
    if (auto keys = onlyKnownKeys(manifest, {"name", "assets"}, where); !keys) {
        return keys.error();
    }
    std::string name;
    if (nameOverride) {
        name = *nameOverride;
    } else {
        auto field = stringField(manifest, "name", where);
        if (!field) {
            return field.error();
        }
        name = std::move(field).value();
    }
    if (!assets::isValidBundleName(name)) {
        return Error{
            fmt::format("invalid bundle name \"{}\" (letters, digits, '_', '.', '-'; "
                        "not \".\" or \"..\")",
                        name)};
    }
    const auto list = manifest.find("assets");
    if (list == manifest.end() || !list->is_array()) {
        return Error{fmt::format("{}: \"assets\" must be an array", where)};
    }
    assets::BundleWriter writer(name);
    ReadAssets read;
    for (std::size_t i = 0; i < list->size(); ++i) {
        if (auto added = addAsset(writer, root, (*list)[i], i, read); !added) {
            return added.error();
        }
    }
    // The figures' faces and parts against the bundle's own meshes, each file read once.
    std::map<std::string, std::vector<MeshFacts>, std::less<>> facts;
    std::optional<Error> unreadable;
    const MeshAssets meshes = [&](std::string_view asset) -> const std::vector<MeshFacts>* {
        if (const auto known = facts.find(asset); known != facts.end()) {
            return &known->second;
        }
        const auto file = read.meshes.find(asset);
        if (file == read.meshes.end()) {
            return nullptr;
        }
        Result<std::vector<MeshFacts>> made = readMeshFacts(file->second);
        if (!made) {
            unreadable = Error{fmt::format("mesh asset \"{}\": {}", asset, made.error().message)};
            return nullptr;
        }
        return &facts.emplace(std::string(asset), std::move(*made)).first->second;
    };
    for (const auto& [templateName, parsed] : read.templates) {
        Result<void> checked = checkFaceAndParts(templateName, parsed, meshes);
        if (unreadable) {
            return *unreadable;
        }
        if (!checked) {
            return checked.error();
        }
    }
    return writer.toBytes();
}

}  // namespace pel::tools
