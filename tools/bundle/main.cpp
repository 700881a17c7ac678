// pelmoras-bundle: packs content folders into bundles, scrambles them, writes their manifests,
// block-encrypts files, lists what a bundle holds and extracts one asset.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "engine/assets/bundle.h"
#include "engine/assets/manifest.h"
#include "engine/core/log.h"
#include "engine/core/result.h"
#include "engine/crypto/aes_config.h"
#include "engine/crypto/scrambler.h"
#include "engine/storage/file_io.h"
#include "tools/bundle/pack.h"
#include "tools/bundle/plain_bundle.h"

namespace fs = std::filesystem;

namespace pel::tools {
namespace {

// Writes the output atomically, creating its folder when missing.
Result<void> writeOutput(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::error_code ec;
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
        if (ec) {
            return Error{
                fmt::format("cannot create {}: {}", path.parent_path().string(), ec.message())};
        }
    }
    return writeFileAtomic(path, bytes);
}

Result<void> pack(const fs::path& source, const fs::path& out,
                  const std::optional<std::string>& name) {
    auto bytes = packFolder(source, name);
    if (!bytes) {
        return bytes.error();
    }
    if (auto written = writeOutput(out, *bytes); !written) {
        return written;
    }
    auto bundle = assets::Bundle::fromBytes(std::move(bytes).value());
    if (!bundle) {
        return bundle.error();
    }
    log::info("Packed {} assets into {} (bundle \"{}\")", bundle->assets().size(), out.string(),
              bundle->name());
    return {};
}

// A bundle named like the input holding the marker asset and, as a text asset named like
// the bundle, the scrambled bytes of the whole input file.
Result<void> scramble(const fs::path& in, const fs::path& out) {
    auto inner = assets::Bundle::fromFile(in);
    if (!inner) {
        return inner.error();
    }
    const std::string& name = inner->name();
    const std::string marker = scrambleMarker(name);
    if (inner->contains(marker)) {
        return Error{fmt::format("{} is scrambled already", in.string())};
    }
    assets::BundleWriter writer(name);
    if (auto added = writer.add(marker, assets::AssetKind::Text, "scrambled"); !added) {
        return added;
    }
    const auto scrambled = crypto::scramble(inner->bytes(), crypto::kContentKey);
    if (auto added = writer.add(name, assets::AssetKind::Text, scrambled); !added) {
        return added;
    }
    auto bytes = writer.toBytes();
    if (!bytes) {
        return bytes.error();
    }
    if (auto written = writeOutput(out, *bytes); !written) {
        return written;
    }
    log::info("Scrambled bundle \"{}\" into {}", name, out.string());
    return {};
}

// One asset's bytes as they are stored (a mesh as its .glb, an image as its PNG).
Result<void> extract(const fs::path& bundlePath, const std::string& assetName,
                     const fs::path& out) {
    auto bundle = readPlainBundle(bundlePath);
    if (!bundle) {
        return bundle.error();
    }
    auto asset = bundle->asset(assetName);
    if (!asset) {
        return Error{fmt::format("bundle {} has no asset \"{}\"", bundle->name(), assetName)};
    }
    if (auto written = writeOutput(out, asset->bytes()); !written) {
        return written;
    }
    log::info("Wrote {} asset \"{}\" of bundle {} to {}", assets::assetKindName(asset->kind()),
              assetName, bundle->name(), out.string());
    return {};
}

using CipherStep = Result<std::vector<std::uint8_t>> (*)(std::span<const std::uint8_t>,
                                                         const crypto::AesConfig&);

// Block encryption or decryption of a whole file under the settings file's password and salt.
Result<void> cipher(CipherStep step, const fs::path& config, const fs::path& in,
                    const fs::path& out) {
    auto settings = crypto::loadAesConfig(config);
    if (!settings) {
        return settings.error();
    }
    auto data = readFile(in);
    if (!data) {
        return data.error();
    }
    auto result = step(*data, *settings);
    if (!result) {
        return Error{fmt::format("{}: {}", in.string(), result.error().message)};
    }
    return writeOutput(out, *result);
}

Result<void> manifest(const fs::path& bundlePath) {
    auto bundle = assets::Bundle::fromFile(bundlePath);
    if (!bundle) {
        return bundle.error();
    }
    const std::string text = assets::manifestText(assets::crc32(bundle->bytes()));
    const fs::path out = bundlePath.string() + ".manifest";
    if (auto written = writeFileAtomic(out, text); !written) {
        return written;
    }
    log::info("Wrote {}", out.string());
    return {};
}

Result<void> list(const fs::path& bundlePath) {
    auto bundle = assets::Bundle::fromFile(bundlePath);
    if (!bundle) {
        return bundle.error();
    }
    for (const auto& asset : bundle->assets()) {
        fmt::print("{}\t{}\t{}\n", asset.name, assets::assetKindName(asset.kind), asset.size);
    }
    std::fflush(stdout);
    return {};
}

int report(const Result<void>& result) {
    if (!result) {
        log::error("{}", result.error().message);
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace pel::tools

int main(int argc, char** argv) {
    using namespace pel::tools;
    CLI::App app{"Builds and inspects Pelmoras content bundles.", "pelmoras-bundle"};
    app.require_subcommand(1);

    std::string source, in, out;
    std::optional<std::string> name;
    auto* packCommand =
        app.add_subcommand("pack", "Pack SRC_DIR (with its bundle.json) into OUT_FILE");
    packCommand->add_option("SRC_DIR", source, "Source folder")->required();
    packCommand->add_option("OUT_FILE", out, "Bundle file to write")->required();
    packCommand->add_option("--name", name, "Bundle name instead of the one in bundle.json");

    auto* scrambleCommand =
        app.add_subcommand("scramble", "Write the scrambled form of bundle IN to OUT");
    scrambleCommand->add_option("IN", in, "Bundle file")->required();
    scrambleCommand->add_option("OUT", out, "Scrambled bundle file to write")->required();

    std::string config;
    auto addCipherCommand = [&](const char* command, const char* description) {
        auto* sub = app.add_subcommand(command, description);
        sub->add_option("--config", config, "AESConfig JSON file (password and salt)")->required();
        sub->add_option("IN", in, "Input file")->required();
        sub->add_option("OUT", out, "Output file")->required();
        return sub;
    };
    auto* encryptCommand = addCipherCommand("encrypt", "Block-encrypt IN into OUT");
    auto* decryptCommand = addCipherCommand("decrypt", "Block-decrypt IN into OUT");

    auto* manifestCommand =
        app.add_subcommand("manifest", "Write BUNDLE.manifest with the CRC-32 of BUNDLE");
    manifestCommand->add_option("BUNDLE", in, "Bundle file")->required();

    auto* listCommand = app.add_subcommand("list", "Print name, kind and size of every asset");
    listCommand->add_option("BUNDLE", in, "Bundle file")->required();

    std::string assetName;
    auto* extractCommand = app.add_subcommand(
        "extract", "Write asset ASSET of BUNDLE (de-scrambled first when scrambled) to OUT");
    extractCommand->add_option("BUNDLE", in, "Bundle file")->required();
    extractCommand->add_option("ASSET", assetName, "Asset name")->required();
    extractCommand->add_option("OUT", out, "File to write")->required();

    CLI11_PARSE(app, argc, argv);

    if (packCommand->parsed()) {
        return report(pack(source, out, name));
    }
    if (scrambleCommand->parsed()) {
        return report(scramble(in, out));
    }
    if (encryptCommand->parsed()) {
        return report(cipher(pel::crypto::encryptWithConfig, config, in, out));
    }
    if (decryptCommand->parsed()) {
        return report(cipher(pel::crypto::decryptWithConfig, config, in, out));
    }
    if (extractCommand->parsed()) {
        return report(extract(in, assetName, out));
    }
    if (manifestCommand->parsed()) {
        return report(manifest(in));
    }
    return report(list(in));
}
