#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zlib.h>
#include <nlohmann/json.hpp>
#include "app/account/cs_user_account_info.h"
#include "engine/storage/file_io.h"

#include "engine/assets/bundle.h"
#include "engine/assets/manifest.h"
#include "engine/core/object_format.h"
#include "engine/core/world.h"
#include "engine/platform/platform.h"
#include "engine/ui/register.h"
#include "tests/server/server_fixture.h"

// Checks the sample system content that the build made (target sample_content).
namespace pel::testing {
namespace {

namespace fs = std::filesystem;
using assets::AssetKind;
using nlohmann::json;

const fs::path kContentRoot = PELMORAS_CONTENT_DIR;
constexpr const char* kSystemPath = "apps/pelmoras/assetbundles_ver1.2.0/android/system/";
const std::vector<std::string> kSystemBundles = {"_sys_maintenance", "_sys_versioncheck",
                                                 "_sys_common",      "_sys_font",
                                                 "_sys_spray",       "_sys_item_icon"};

std::uint32_t zlibCrc(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

assets::Bundle loadSystemBundle(const std::string& name) {
    auto bundle = assets::Bundle::fromFile(kContentRoot / kSystemPath / name);
    EXPECT_TRUE(bundle.ok()) << name << ": " << (bundle ? "" : bundle.error().message);
    return bundle.value();
}

std::string text(const assets::Bundle& bundle, std::string_view asset, AssetKind kind) {
    auto found = bundle.asset(asset, kind);
    EXPECT_TRUE(found.has_value()) << bundle.name() << " lacks " << asset;
    return found ? std::string(found->text()) : std::string();
}

std::vector<std::vector<std::string>> csv(const std::string& text) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos;
             start = comma + 1) {
            fields.push_back(line.substr(start, comma - start));
        }
        fields.push_back(line.substr(start));
        lines.push_back(std::move(fields));
    }
    return lines;
}

// The fields of the first component of this type on the template's root.
json rootFields(const assets::Bundle& bundle, std::string_view asset, std::string_view type) {
    const json root = json::parse(text(bundle, asset, AssetKind::Template), nullptr, false);
    for (const json& component : root["objects"][0].value("components", json::array())) {
        if (component.value("type", "") == type) {
            return component.value("fields", json::object());
        }
    }
    ADD_FAILURE() << asset << " has no " << type;
    return json::object();
}

TEST(SampleContent, EveryBundleHasAManifestWithItsCrc) {
    for (const std::string& name : kSystemBundles) {
        SCOPED_TRACE(name);
        auto bytes = pel::readFile(kContentRoot / kSystemPath / name);
        ASSERT_TRUE(bytes.ok());
        auto manifest = pel::readFile(kContentRoot / kSystemPath / (name + ".manifest"));
        ASSERT_TRUE(manifest.ok());
        const std::string manifestText(manifest->begin(), manifest->end());
        const std::string bundleBytes(bytes->begin(), bytes->end());
        EXPECT_EQ(manifestText, "CRC: " + std::to_string(zlibCrc(bundleBytes)) + "\n");
        EXPECT_EQ(loadSystemBundle(name).name(), name);
    }
}

TEST(SampleContent, BundlesCarryTheAssetsTheSequenceReads) {
    const std::vector<std::tuple<std::string, std::string, AssetKind>> expected = {
        {"_sys_maintenance", "CanvasMaintenance", AssetKind::Template},
        {"_sys_maintenance", "MaintenanceInfo", AssetKind::Template},
        {"_sys_versioncheck", "VersionCheckInfo", AssetKind::Template},
        {"_sys_common", "Pelmoras - AssetBundleItem", AssetKind::Text},
        {"_sys_common", "Pelmoras - UserDataURL", AssetKind::Text},
        {"_sys_common", "Pelmoras - ExternalURL", AssetKind::Text},
        {"_sys_common", "NowLoadingFigureBox", AssetKind::Template},
        {"_sys_font", "NotoSansCJKjp-Medium", AssetKind::Font},
        {"_sys_font", "Panton-LightCaps", AssetKind::Font},
    };
    // With the UI types known, their fields are read too, as the app reads them.
    ui::registerUiComponents();
    World world;
    for (const auto& [bundleName, assetName, kind] : expected) {
        SCOPED_TRACE(bundleName + " / " + assetName);
        const assets::Bundle bundle = loadSystemBundle(bundleName);
        auto asset = bundle.asset(assetName, kind);
        ASSERT_TRUE(asset.has_value());
        EXPECT_GT(asset->size(), 0u);
        if (kind == AssetKind::Template) {
            auto root = loadTemplate(world, asset->text());
            ASSERT_TRUE(root.ok()) << root.error().message;
            EXPECT_EQ((*root)->name(), assetName);
        }
    }
    // Font files: a TrueType collection for the CJK face, a TrueType font for the Latin one.
    const assets::Bundle fonts = loadSystemBundle("_sys_font");
    EXPECT_EQ(text(fonts, "NotoSansCJKjp-Medium", AssetKind::Font).substr(0, 4), "ttcf");
    EXPECT_EQ(text(fonts, "Panton-LightCaps", AssetKind::Font).substr(0, 4),
              std::string("\0\1\0\0", 4));
}

TEST(SampleContent, ServerDecisionsLetTheInstalledAppGoOn) {
    const json maintenance =
        rootFields(loadSystemBundle("_sys_maintenance"), "MaintenanceInfo", "CsSysMaintenanceInfo");
    EXPECT_EQ(maintenance.value("MaintenanceFlg", true), false);
    const json version = rootFields(loadSystemBundle("_sys_versioncheck"), "VersionCheckInfo",
                                    "CsSysVersionCheckInfo");
    ASSERT_TRUE(version.contains("BuildNumber"));
    EXPECT_LE(version["BuildNumber"].get<int>(), PELMORAS_VERSION_CODE);
}

TEST(SampleContent, CatalogueRowsHaveSevenColumnsAndAnIconEach) {
    const auto lines =
        csv(text(loadSystemBundle("_sys_common"), "Pelmoras - AssetBundleItem", AssetKind::Text));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0][0], "ITEM_ID");
    const std::set<std::string> categories = {"figurebox", "equipment", "ornament", "seal"};
    std::set<std::string> seenCategories;
    std::set<std::string> ids;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(lines[i].size(), 7u);
        EXPECT_TRUE(categories.count(lines[i][4])) << lines[i][4];
        seenCategories.insert(lines[i][4]);
        EXPECT_EQ(lines[i][5], "item_" + lines[i][0]);
        EXPECT_TRUE(ids.insert(lines[i][0]).second);
    }
    EXPECT_EQ(seenCategories, categories);

    const assets::Bundle icons = loadSystemBundle("_sys_item_icon");
    std::set<std::string> iconNames;
    for (const auto& info : icons.assets()) {
        EXPECT_EQ(info.kind, AssetKind::Image);
        iconNames.insert(info.name);
        EXPECT_EQ(text(icons, info.name, AssetKind::Image).substr(0, 8), "\x89PNG\r\n\x1a\n");
    }
    EXPECT_EQ(iconNames, ids);
}

TEST(SampleContent, AddressListsPointAtTheLocalServer) {
    const assets::Bundle common = loadSystemBundle("_sys_common");
    const std::string local = "https://127.0.0.1:" + std::to_string(PELMORAS_SERVER_PORT);
    const auto accounts = csv(text(common, "Pelmoras - UserDataURL", AssetKind::Text));
    ASSERT_GE(accounts.size(), 2u);
    EXPECT_EQ(accounts[1][0], local + "/pelmoras/app/chkUser.php");

    const auto links = csv(text(common, "Pelmoras - ExternalURL", AssetKind::Text));
    ASSERT_GE(links.size(), 5u);
    for (std::size_t i = 1; i < links.size(); ++i) {
        SCOPED_TRACE(links[i][0]);
        ASSERT_EQ(links[i][0].rfind(local + "/", 0), 0u);
        // The page is part of the content root.
        EXPECT_TRUE(fs::is_regular_file(kContentRoot / links[i][0].substr(local.size() + 1)));
    }
}

TEST(SampleContent, AppsDefaultContentAddressIsTheLocalServerOfThisBuild) {
    EXPECT_EQ(PlatformSettings{}.contentUrl,
              "https://127.0.0.1:" + std::to_string(PELMORAS_SERVER_PORT));
}

TEST(SampleContent, AppsBuiltInAccountAddressIsTheOneTheContentNames) {
    // Without the list the app still reaches the server the sample content was built for.
    const assets::Bundle common = loadSystemBundle("_sys_common");
    const auto accounts = csv(text(common, "Pelmoras - UserDataURL", AssetKind::Text));
    ASSERT_GE(accounts.size(), 2u);
    EXPECT_EQ(app::CsUserAccountInfo::kBuiltInUrl, accounts[1][0]);
}

TEST(SampleContent, SprayCansHaveTheHierarchyTheToolWalks) {
    const assets::Bundle spray = loadSystemBundle("_sys_spray");
    World world;
    int cans = 0;
    for (const auto& info : spray.assets()) {
        if (info.kind != AssetKind::Template) {
            continue;
        }
        SCOPED_TRACE(info.name);
        ++cans;
        auto root = loadTemplate(world, text(spray, info.name, AssetKind::Template));
        ASSERT_TRUE(root.ok()) << root.error().message;
        EXPECT_EQ((*root)->name(), info.name);
        for (const char* path : {"Pivot", "Pivot/PlayerHoldPos", "Pivot/M_spray_fix/M_spray_head",
                                 "Pivot/M_spray_fix/M_spray_head/SplayHeadPos/PSShoot"}) {
            EXPECT_NE((*root)->find(path), nullptr) << path;
        }
        Object* collider = (*root)->find("Pivot/SprayCollider");
        ASSERT_NE(collider, nullptr);
        EXPECT_EQ(collider->tag(), "UISplay");
        EXPECT_EQ(collider->parent()->parent(), root->get());
        EXPECT_TRUE(spray.contains(info.name + "_label"));
    }
    EXPECT_EQ(cans, 14);
}

TEST(SampleContent, ServerHandsOutTheBuiltBundlesUnchanged) {
    auto server = server::LocalServer::start(serverOptions(kContentRoot));
    ASSERT_TRUE(server.ok()) << server.error().message;
    auto client = trustingClient((*server)->port());
    for (const std::string& name : kSystemBundles) {
        SCOPED_TRACE(name);
        const std::string path = std::string("/") + kSystemPath + name;
        auto bundle = client->Get(path);
        auto manifest = client->Get(path + ".manifest");
        ASSERT_TRUE(bundle && manifest);
        ASSERT_EQ(bundle->status, 200);
        ASSERT_EQ(manifest->status, 200);
        EXPECT_EQ(assets::manifestCrc(manifest->body), zlibCrc(bundle->body));
    }
}

}  // namespace
}  // namespace pel::testing
