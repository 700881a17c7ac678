/*
 * Tests the built sample content in three steps: the files on disk against the catalogue, the
 * demo's item list against the catalogue, and a complete sign-in, download and model load through
 * a local server. The fixture copies the built files into a temporary directory, rebuilds the
 * common bundle around the running server's account address and points the bundle manager at that
 * server. In the last test the system bundles come first, then the sign-in, then the item
 * download, and only then the models. Expected lists are worked out from the catalogue and the
 * demo items, so changed content moves both sides together.
 */
#include <algorithm>
#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "app/account/cs_save_data.h"
#include "app/account/cs_user_account_info.h"
#include "app/items/cs_all_item_csv.h"
#include "app/items/cs_asset_bundle_dl_manager_item.h"
#include "app/items/cs_item_unuse_list.h"
#include "engine/storage/file_io.h"
#include "tests/account/shop_fixture.h"
#include "tests/content/content_fixture.h"
#include "tests/items/item_fixture.h"

// The sample content that the build made, served by the local server with the demo account.
namespace pel::testing {

using namespace pel::app;
namespace {

namespace fs = std::filesystem;
using Manager = CsAssetBundleDLManager_Item;

const fs::path kBuiltContent = PELMORAS_CONTENT_DIR;
// Both paths are joined to the build directory and to the temporary root, so the server sees the
// same layout. They must stay relative, because an absolute right-hand path would replace the left
// side of the join.
const fs::path kSystemPath = "apps/pelmoras/assetbundles_ver1.2.0/android/system";
const fs::path kItemPath = "apps/pelmoras/assetbundles_ver1.2.0/android/item";

// copy_file does not make missing directories, so the parent is created first. Either call throws
// on failure, which fails the test.
void copyFile(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// The built common bundle with its account address pointed at `url`.
assets::Bytes commonBundleFor(const std::string& url) {
    auto built = assets::Bundle::fromFile(kBuiltContent / kSystemPath / "_sys_common");
    EXPECT_TRUE(built.ok());
    assets::BundleWriter writer("_sys_common");
    // Each asset goes over under its own name and kind, so the catalogue stays as built and only
    // the address asset gets new content.
    for (const assets::AssetInfo& info : built->assets()) {
        std::optional<assets::Asset> asset = built->asset(info.name);
        if (info.name == "Pelmoras - UserDataURL") {
            EXPECT_TRUE(writer.add(info.name, info.kind, addressList(url)).ok());
        } else {
            EXPECT_TRUE(writer.add(info.name, info.kind, asset->bytes()).ok());
        }
    }
    return *writer.toBytes();
}

// The server has to exist before the common bundle can be written, since its account address goes
// into that bundle.
class SampleItemContentTest : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        // The common bundle names the shop on the installed port; this server has its own.
        const fs::path root = mRoot.path();
        for (const auto& entry : fs::directory_iterator(kBuiltContent / kItemPath)) {
            copyFile(entry.path(), root / kItemPath / entry.path().filename());
        }
        // The icon bundle is not altered, so its built manifest still matches and is copied along
        // with it.
        for (const char* file : {"_sys_item_icon", "_sys_item_icon.manifest"}) {
            copyFile(kBuiltContent / kSystemPath / file, root / kSystemPath / file);
        }
        shop = std::make_unique<ShopServer>(root);
        assets::Bytes common = commonBundleFor(shop->accountUrl());
        ASSERT_TRUE(writeFileAtomic(root / kSystemPath / "_sys_common", common).ok());
        // The new address changes the bytes and with them the CRC, so the manifest is made again
        // from the rebuilt bundle instead of being copied.
        ASSERT_TRUE(writeFileAtomic(root / kSystemPath / "_sys_common.manifest",
                                    assets::manifestText(assets::crc32(common)))
                        .ok());
        AssetBundleManager::of(*world).Initialize(shop->baseUrl() + kBase, 1);
    }

    // The world's connections go first, so the server need not wait for them to close.
    void TearDown() override { world.reset(); }

    // Declared before the server so that it is destroyed after it: the directory outlasts the
    // server that was started on it.
    TempDir mRoot;
    std::unique_ptr<ShopServer> shop;
};

// Reads straight from the build directory, without a download, so a failure here points at the
// content and not at the server.
TEST_F(SampleItemContentTest, EveryCatalogueItemHasABundleWithItsModel) {
    // Looked up with at(), which throws for a category that is not listed; a new catalogue
    // category needs its entry here.
    const std::map<std::string, int> modelTypes = {
        {"figurebox", 11}, {"equipment", 3}, {"ornament", 2}, {"seal", 4}};
    int scrambled = 0;
    auto catalogue = assets::Bundle::fromFile(kBuiltContent / kSystemPath / "_sys_common");
    ASSERT_TRUE(catalogue.ok());
    std::vector<ITEMCSV> items =
        CsAllItemCsv::Parse(catalogue->asset("Pelmoras - AssetBundleItem")->text());
    ASSERT_FALSE(items.empty());
    for (const ITEMCSV& item : items) {
        SCOPED_TRACE(item.m_strItemABName);
        const fs::path file = kBuiltContent / kItemPath / item.m_strItemABName;
        auto bundle = assets::Bundle::fromFile(file);
        ASSERT_TRUE(bundle.ok());
        EXPECT_EQ(bundle->name(), item.m_strItemABName);
        auto manifest = readFile(file.string() + ".manifest");
        ASSERT_TRUE(manifest.ok());
        EXPECT_EQ(std::string(manifest->begin(), manifest->end()),
                  assets::manifestText(assets::crc32(bundle->bytes())));
        // A bundle holding an asset named with the sign plus its own name counts as scrambled. Its
        // model is not looked at here, only the number of such bundles.
        if (bundle->contains(std::string(AssetBundleManager::CRYPTO_SIGN) + bundle->name())) {
            ++scrambled;
        } else {
            auto model = bundle->asset("Model", assets::AssetKind::Template);
            ASSERT_TRUE(model);
            const nlohmann::json tree = nlohmann::json::parse(model->text());
            // Only the first component of the first object is examined, so the item's record has
            // to be written there.
            const nlohmann::json& info = tree["objects"][0]["components"][0];
            EXPECT_EQ(info["type"], "CsItemInfo");
            EXPECT_EQ(info["fields"]["ModelType"], modelTypes.at(item.m_strItemCategory));
        }
    }
    EXPECT_EQ(scrambled, 1);
}

// What a collector opening the demo sees: several figure boxes, ornaments, one item owned
// twice, all of them catalogue items; and free items that every user gets.
TEST(SampleCollection, TheDemoOwnsASensibleCollection) {
    auto common = assets::Bundle::fromFile(kBuiltContent / kSystemPath / "_sys_common");
    ASSERT_TRUE(common.ok());
    const std::vector<ITEMCSV> items =
        CsAllItemCsv::Parse(common->asset("Pelmoras - AssetBundleItem")->text());
    std::map<std::int32_t, std::string> category;
    int attached = 0;
    for (const ITEMCSV& item : items) {
        category[item.m_numItemID] = item.m_strItemCategory;
        // Counts rows that give something, not copies: a row giving 2 adds 1.
        attached += item.m_numItemAttach > 0 ? 1 : 0;
    }
    EXPECT_GE(attached, 1);
    std::map<std::int32_t, int> copies;
    std::map<std::string, int> kinds;
    for (const OwnedItem& item : demoItems()) {
        SCOPED_TRACE(item.id);
        ASSERT_TRUE(category.count(item.id)) << "not in the catalogue";
        // The old count is tested, so a kind grows only on an item's first copy. An item owned
        // twice takes copies from 0 to 2 but adds 1 to its kind.
        if (copies[item.id]++ == 0) {
            ++kinds[category[item.id]];
        }
    }
    EXPECT_GE(kinds["figurebox"], 2);
    EXPECT_GE(kinds["ornament"], 2);
    EXPECT_GE(kinds["equipment"], 1);
    EXPECT_EQ(
        std::count_if(copies.begin(), copies.end(), [](const auto& c) { return c.second > 1; }), 1);
}

TEST_F(SampleItemContentTest, TheDemoAccountGetsItsItemsFromTheLocalServer) {
    const std::vector<AssetBundleInfo> system = {{"_sys_common", kSystem},
                                                 {"_sys_item_icon", kSystem}};
    ASSERT_TRUE(download(system).back().isComplete);
    ASSERT_TRUE(load(system).first);
    initializeAccountServices(*world);
    const Credentials demo = demoAccount();
    ASSERT_EQ(signIn(*world, demo), CsUserAccountInfo::kProgressComplete);
    ASSERT_TRUE(CsUserAccountInfo::of(*world).AccessResult_Success());
    ASSERT_TRUE(CsSaveData::of(*world).SaveLoginInfo(1, demo.email, demo.password));

    Manager::of(*world).Initialize();
    ASSERT_TRUE(
        world->runUntil([this] { return Manager::of(*world).IsProgressComplete(); }, 30.0f));
    EXPECT_TRUE(Manager::of(*world).DLIsComplete());
    // The free items in catalogue order, then the demo's own; a bundle is fetched once however
    // many copies are owned.
    const std::vector<ITEMCSV>* catalogue = CsAllItemCsv::of(*world).GetData();
    ASSERT_NE(catalogue, nullptr);
    std::vector<std::int32_t> attached;
    std::vector<std::string> bundles;
    for (const ITEMCSV& item : *catalogue) {
        if (item.m_numItemAttach > 0) {
            // One id for each free copy but one bundle name for the row: a row giving 2 of item
            // 201 adds 201, 201 and a single name.
            attached.insert(attached.end(), item.m_numItemAttach, item.m_numItemID);
            bundles.push_back(item.m_strItemABName);
        }
    }
    const std::vector<OwnedItem> owned = demoItems();
    for (const OwnedItem& item : owned) {
        const ITEMCSV* entry = CsAllItemCsv::of(*world).FindItem(item.id);
        ASSERT_NE(entry, nullptr) << item.id;
        // A linear search keeps the order of first appearance, which the comparison by index below
        // depends on. It also skips an owned item whose bundle is already there as a free one.
        if (std::find(bundles.begin(), bundles.end(), entry->m_strItemABName) == bundles.end()) {
            bundles.push_back(entry->m_strItemABName);
        }
    }
    ASSERT_FALSE(attached.empty());
    // Copies on the right, distinct bundles on the left. Were they equal, no bundle would have
    // been wanted twice and the test would show nothing about fetching once.
    ASSERT_LT(bundles.size(), attached.size() + owned.size()) << "no item is owned twice";
    EXPECT_EQ(Manager::of(*world).GetAttachmentItemID(), attached);
    // Fatal on a mismatch, so the loop below cannot index past the end of the manager's list.
    ASSERT_EQ(Manager::of(*world).DLHaveItemInfoLength(),
              static_cast<std::int32_t>(bundles.size()));
    const std::vector<AssetBundleInfo>* have = Manager::of(*world).GetHaveItemInfo();
    ASSERT_NE(have, nullptr);
    for (std::size_t i = 0; i < bundles.size(); ++i) {
        EXPECT_EQ((*have)[i].bundleName, bundles[i]) << i;
    }
    EXPECT_TRUE(Manager::of(*world).CheckBuyVoiceID(1));
    EXPECT_TRUE(Manager::of(*world).CheckBuyVoiceID(2));

    for (std::int32_t i = 0; i < Manager::of(*world).GetItemMax(); ++i) {
        const std::int32_t id = Manager::of(*world).GetAllItemCsvItemID(i);
        SCOPED_TRACE(id);
        bool loading = false;
        std::optional<LoadedAsset> model;
        int reports = 0;
        Manager::of(*world).GetItemObject(id, "Model", [&](const AsyncLoadAssetReport& got) {
            const auto& asset = got.asset;
            const auto& isLoading = got.isLoading;
            const auto& isSuccess = got.isSuccess;
            ++reports;
            // Stays true once a report has said so, which lets the check after the wait tell
            // whether loading was ever reported.
            loading = loading || isLoading;
            if (isSuccess) {
                model = std::move(asset);
            }
        });
        // Ends with a model, or with a report that came without loading, which means an immediate
        // failure. After a loading report only a model ends the wait early; otherwise it runs to
        // its limit and the assertion below fails.
        world->runUntil([&model, &reports, &loading] { return model || (reports > 0 && !loading); },
                        20.0f);
        ASSERT_TRUE(model);
        EXPECT_EQ(loading, id == 101) << "only the figure box is scrambled";
        std::shared_ptr<Object> tree = AssetBundleManager::of(*world).TemplateOf(*model);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->name(), "Model");
        EXPECT_TRUE(Manager::of(*world).GetItemSprite(id));
    }
}

}  // namespace
}  // namespace pel::testing
