#include "app/account/cs_save_data.h"
#include "app/account/cs_user_account_info.h"
#include "app/items/cs_all_item_csv.h"
#include "app/items/cs_asset_bundle_dl_manager_item.h"
#include "app/items/cs_item_unuse_list.h"
#include "tests/account/shop_fixture.h"
#include "tests/content/content_fixture.h"
#include "tests/items/item_fixture.h"

namespace pel::testing {

using namespace pel::app;
namespace {

using Manager = CsAssetBundleDLManager_Item;

const std::string kItem = "assetbundles_ver1.2.0/android/item/";

// Free copies in the last column; the collector owns 101, 301, 401 and 999; 401 and 501 are
// withdrawn; 601 has no bundle; 801's bundle is not on the server.
const std::string kCatalogue =
    "ITEM_ID,COMPANY,TITLE,ITEM_NAME,ITEM_CATEGORY,ASSETBUNDLE_NAME,ITEM_ATTACH\n"
    "00101,W,T,Owned box,figurebox,item_00101,0\n"
    "00201,W,T,Free part,equipment,item_00201,3\n"
    "00301,W,T,Free and owned,ornament,item_00301,1\n"
    "00401,W,T,Owned and withdrawn,seal,item_00401,0\n"
    "00501,W,T,Free and withdrawn,ornament,item_00501,2\n"
    "00601,W,T,Free without bundle,ornament,,1\n"
    "00701,W,T,Nobody's,figurebox,item_00701,0\n"
    "00801,W,T,Missing bundle,equipment,item_00801,0\n";
const std::string kWithdrawn = "401,501";

std::string modelTemplate(const std::string& name) {
    return R"({"format": "pelmoras-objects", "version": 1, "objects": [{"name": "Model",
        "children": [{"name": ")" +
           name + R"("}]}]})";
}

// An item bundle holding the template "Model".
assets::Bytes itemBundle(const std::string& name) {
    assets::BundleWriter writer(name);
    EXPECT_TRUE(writer.add("Model", assets::AssetKind::Template, modelTemplate(name)).ok());
    return *writer.toBytes();
}

struct FetchReport {
    std::optional<LoadedAsset> asset;
    int fileSizeMax;
    bool isLoading;
    bool isSuccess;
};

class ItemContentTest : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        mScrambledInner = itemBundle("item_00101");
        host.putBundle(kItem, "item_00101", scrambledBundle("item_00101", mScrambledInner));
        for (const char* name :
             {"item_00201", "item_00301", "item_00401", "item_00501", "item_00701"}) {
            host.putBundle(kItem, name, itemBundle(name));
        }
        host.putBundle(kSystem, "_sys_test", makeBundle("_sys_test", {{"Greeting", "ようこそ"}}));
        // A shop whose rejection still lists items and voices.
        rejectingShop.post(server::kAccountCheckPath,
                           [](const httplib::Request&, httplib::Response& response) {
                               response.set_content(
                                   R"({"result": -1, "item": [{"id": 101, "lot_number": "L"}],
                                       "voice": [{"id": 7}]})",
                                   "application/json");
                           });
        ASSERT_TRUE(rejectingShop.start());
        startServices(shop.accountUrl());
    }

    // The world's connections go first, so the servers need not wait for them to close.
    void TearDown() override { world.reset(); }

    // What the title scene starts, on the current world.
    void startServices(const std::string& shopUrl) {
        initialize();
        replaceLoadedBundle(
            *world, makeBundle("_sys_common", {{"Pelmoras - AssetBundleItem", kCatalogue},
                                               {"Pelmoras - UserDataURL", addressList(shopUrl)}}));
        assets::BundleWriter icons("_sys_item_icon");
        ASSERT_TRUE(icons.add("00101", assets::AssetKind::Image, std::string_view("png")).ok());
        replaceLoadedBundle(*world, *icons.toBytes());
        initializeAccountServices(*world, kWithdrawn);
    }

    void signInCollector() {
        ASSERT_EQ(signIn(*world, kCollector), CsUserAccountInfo::kProgressComplete);
        ASSERT_TRUE(CsUserAccountInfo::of(*world).AccessResult_Success());
        ASSERT_TRUE(CsSaveData::of(*world).SaveLoginInfo(1, kCollector.email, kCollector.password));
    }

    void prepare() {
        Manager::of(*world).Initialize();
        EXPECT_FALSE(Manager::of(*world).IsProgressComplete());
        EXPECT_TRUE(
            world->runUntil([this] { return Manager::of(*world).IsProgressComplete(); }, 30.0f));
    }

    std::vector<std::string> downloadList() {
        std::vector<std::string> names;
        const std::vector<AssetBundleInfo>* info = Manager::of(*world).GetHaveItemInfo();
        EXPECT_NE(info, nullptr);
        for (const AssetBundleInfo& bundle : info ? *info : std::vector<AssetBundleInfo>{}) {
            EXPECT_EQ(bundle.subDirectory, kItem);
            names.push_back(bundle.bundleName);
        }
        return names;
    }

    std::vector<FetchReport> fetchItem(std::int32_t itemID) {
        std::vector<FetchReport> reports;
        Manager::of(*world).GetItemObject(
            itemID, "Model", [&reports](const AsyncLoadAssetReport& got) {
                const auto& asset = got.asset;
                const auto& size = got.fileSizeMax;
                const auto& isLoading = got.isLoading;
                const auto& isSuccess = got.isSuccess;
                reports.push_back({std::move(asset), size, isLoading, isSuccess});
            });
        world->runUntil([&reports] { return !reports.empty() && !reports.back().isLoading; },
                        20.0f);
        world->runFrames(3);
        return reports;
    }

    int bundleRequests(const std::string& name) { return host.count(kBase + kItem + name); }

    ShopServer shop;
    TestHttpsServer rejectingShop;
    assets::Bytes mScrambledInner;
};

TEST_F(ItemContentTest, SignedInTheFreeAndOwnedItemsAreDownloadedOnce) {
    EXPECT_FALSE(Manager::of(*world).CheckBuyVoiceID(3)) << "before any preparation";
    EXPECT_EQ(Manager::of(*world).GetBuyVoiceID(), nullptr);
    signInCollector();
    LogCapture log;
    prepare();

    EXPECT_EQ(Manager::of(*world).GetAttachmentItemID(),
              (std::vector<std::int32_t>{201, 201, 201, 301, 601}));
    // Free items in file order, then owned ones in answer order; 999 is not in the catalogue.
    EXPECT_EQ(downloadList(),
              (std::vector<std::string>{"item_00201", "item_00301", "item_00101", "item_00401"}));
    ASSERT_NE(Manager::of(*world).GetBuyVoiceID(), nullptr);
    EXPECT_EQ(*Manager::of(*world).GetBuyVoiceID(), (std::vector<std::int32_t>{3, 7}));
    EXPECT_TRUE(Manager::of(*world).CheckBuyVoiceID(3));
    EXPECT_TRUE(Manager::of(*world).CheckBuyVoiceID(7));
    EXPECT_FALSE(Manager::of(*world).CheckBuyVoiceID(5));

    EXPECT_TRUE(Manager::of(*world).DLIsComplete());
    EXPECT_EQ(Manager::of(*world).DLFileIndex(), 4);
    EXPECT_EQ(Manager::of(*world).DLHaveItemInfoLength(), 4);
    EXPECT_FLOAT_EQ(Manager::of(*world).DLProgress(), 1.0f);
    for (const char* name : {"item_00101", "item_00201", "item_00301", "item_00401"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(bundleRequests(name), 1);
        EXPECT_TRUE(platform().bundleCache().isCached(name, 1));
    }
    for (const char* name : {"item_00501", "item_00701", "item_00801"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(bundleRequests(name), 0);
        EXPECT_EQ(bundleRequests(std::string(name) + ".manifest"), 0);
    }
    EXPECT_TRUE(log.contains("ダウンロード完了"));
    EXPECT_TRUE(log.contains("item 601 has no usable bundle name"));
    EXPECT_FALSE(log.contains("ダウンロードエラー"));
    Object* kept = world->findObject("CsAssetBundleDLManager_Item");
    ASSERT_NE(kept, nullptr);
    EXPECT_NE(kept->getComponent<CsAssetBundleDLManager_Item::Instance>(), nullptr);
}

struct SignInCase {
    const char* what;
    bool rejectingShop;
    std::function<void()> setUp;
};

TEST_F(ItemContentTest, WithoutAnAcceptedSignInOnlyFreeItemsCount) {
    const SignInCase cases[] = {
        {"never signed in", false, [] {}},
        {"signed out after a sign-in", false,
         [this] {
             signInCollector();
             ASSERT_TRUE(CsSaveData::of(*world).SaveLoginInfo(0, kCollector.email, ""));
         }},
        {"saved sign-in that the shop now rejects", true,
         [this] {
             ASSERT_TRUE(CsSaveData::of(*world).SaveLoginInfo(1, kCollector.email, "old"));
             ASSERT_EQ(signIn(*world, {kCollector.email, "old"}),
                       CsUserAccountInfo::kProgressComplete);
             ASSERT_TRUE(CsUserAccountInfo::of(*world).AccessResult_Failed_InputMistake());
             ASSERT_FALSE(CsUserAccountInfo::of(*world).GetUserInfo()->item.empty());
         }},
    };
    for (const SignInCase& c : cases) {
        SCOPED_TRACE(c.what);
        startWorld();
        startServices(c.rejectingShop ? rejectingShop.url(server::kAccountCheckPath)
                                      : shop.accountUrl());
        c.setUp();
        prepare();
        EXPECT_EQ(downloadList(), (std::vector<std::string>{"item_00201", "item_00301"}));
        EXPECT_EQ(Manager::of(*world).GetAttachmentItemID(),
                  (std::vector<std::int32_t>{201, 201, 201, 301, 601}));
        ASSERT_NE(Manager::of(*world).GetBuyVoiceID(), nullptr);
        EXPECT_TRUE(Manager::of(*world).GetBuyVoiceID()->empty());
        EXPECT_FALSE(Manager::of(*world).CheckBuyVoiceID(7));
        EXPECT_TRUE(Manager::of(*world).DLIsComplete());
    }
    EXPECT_EQ(bundleRequests("item_00101"), 0);
    EXPECT_EQ(bundleRequests("item_00401"), 0);
}

TEST_F(ItemContentTest, AnEmptyDownloadListCompletesAtOnce) {
    replaceLoadedBundle(
        *world, makeBundle("_sys_common", {{"Pelmoras - AssetBundleItem",
                                            kCatalogue.substr(0, kCatalogue.find('\n') + 1)}}));
    CsAllItemCsv::of(*world).Initialize();
    Manager::of(*world).Initialize();
    EXPECT_TRUE(Manager::of(*world).DLIsComplete());
    EXPECT_EQ(Manager::of(*world).DLHaveItemInfoLength(), 0);
    EXPECT_EQ(Manager::of(*world).DLFileIndex(), 0);
    EXPECT_TRUE(world->runUntil([this] { return Manager::of(*world).IsProgressComplete(); }, 5.0f));
    EXPECT_TRUE(Manager::of(*world).GetAttachmentItemID().empty());
}

TEST_F(ItemContentTest, WithoutTheCatalogueAnEarlierPreparationLeavesNothingBehind) {
    signInCollector();
    prepare();
    ASSERT_EQ(Manager::of(*world).DLHaveItemInfoLength(), 4);

    replaceLoadedBundle(*world, makeBundle("_sys_common", {{"Other", "x"}}));
    CsAllItemCsv::of(*world).Initialize();
    LogCapture log;
    prepare();
    EXPECT_TRUE(log.contains("allItemCsv null"));
    EXPECT_EQ(Manager::of(*world).DLHaveItemInfoLength(), 0);
    EXPECT_TRUE(Manager::of(*world).GetAttachmentItemID().empty());
    EXPECT_FALSE(Manager::of(*world).CheckBuyVoiceID(3));
    EXPECT_TRUE(Manager::of(*world).DLIsComplete());
}

TEST_F(ItemContentTest, ItemAssetsComeStepByStepAndFailuresReportOnce) {
    // The scrambled item: a loading report with its size, then the template.
    std::vector<FetchReport> reports = fetchItem(101);
    ASSERT_GE(reports.size(), 2u);
    EXPECT_FALSE(reports.front().asset);
    EXPECT_TRUE(reports.front().isLoading);
    EXPECT_FALSE(reports.front().isSuccess);
    EXPECT_EQ(reports.front().fileSizeMax, static_cast<int>(mScrambledInner.size()));
    const FetchReport& last = reports.back();
    ASSERT_TRUE(last.isSuccess);
    ASSERT_TRUE(last.asset);
    EXPECT_EQ(last.fileSizeMax, static_cast<int>(mScrambledInner.size()));
    EXPECT_EQ(last.asset->data.name(), "Model");
    std::shared_ptr<Object> model = AssetBundleManager::of(*world).TemplateOf(*last.asset);
    ASSERT_NE(model, nullptr);
    Object* copy = world->instantiate(*model);
    ASSERT_NE(copy->findChild("item_00101"), nullptr);
    EXPECT_EQ(bundleRequests("item_00101"), 1);

    // A plain item: no loading report.
    reports = fetchItem(201);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].isSuccess);
    EXPECT_EQ(reports[0].asset->bundleName, "item_00201");

    for (std::int32_t failing : {4242, 801, 601}) {
        SCOPED_TRACE(failing);
        reports = fetchItem(failing);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_FALSE(reports[0].asset);
        EXPECT_FALSE(reports[0].isSuccess);
        EXPECT_FALSE(reports[0].isLoading);
        EXPECT_EQ(reports[0].fileSizeMax, 0);
    }

    // Unloading keeps what was made from the bundle and every other bundle.
    Manager::of(*world).UnloadItemObject(601);
    Manager::of(*world).UnloadItemObject(4242);
    EXPECT_TRUE(platform().bundles().isLoaded("item_00101"));
    EXPECT_TRUE(platform().bundles().isLoaded("_sys_common"));
    Manager::of(*world).UnloadItemObject(101);
    EXPECT_FALSE(platform().bundles().isLoaded("item_00101"));
    EXPECT_TRUE(platform().bundles().isLoaded("item_00201"));
    EXPECT_NE(world->findObject("Model (Clone)"), nullptr);
}

TEST_F(ItemContentTest, TwoCopiesOfAnUncachedItemFetchedAtOnceBothArrive) {
    // 701 is plain and 101 scrambled; neither was downloaded before, so each copy's fetch
    // starts a load of the same bundle in the same frame.
    for (std::int32_t itemID : {701, 101}) {
        SCOPED_TRACE(itemID);
        std::vector<FetchReport> copies[2];
        for (auto& reports : copies) {
            Manager::of(*world).GetItemObject(
                itemID, "Model", [&reports](const AsyncLoadAssetReport& got) {
                    reports.push_back({got.asset, got.fileSizeMax, got.isLoading, got.isSuccess});
                });
        }
        auto ended = [](const std::vector<FetchReport>& r) {
            return !r.empty() && !r.back().isLoading;
        };
        world->runUntil([&] { return ended(copies[0]) && ended(copies[1]); }, 20.0f);
        for (const auto& reports : copies) {
            ASSERT_FALSE(reports.empty());
            EXPECT_TRUE(reports.back().isSuccess);
            ASSERT_TRUE(reports.back().asset);
            EXPECT_EQ(reports.back().asset->data.name(), "Model");
        }
        const std::string bundle = itemID == 701 ? "item_00701" : "item_00101";
        EXPECT_EQ(bundleRequests(bundle), 1);
    }
}

TEST_F(ItemContentTest, SystemAssetsIconsAndCatalogueAnswers) {
    std::optional<LoadedAsset> greeting;
    int reports = 0;
    Manager::of(*world).GetAssetAsync("_sys_test", "Greeting",
                                      [&](const AsyncLoadAssetReport& got) {
                                          const auto& asset = got.asset;
                                          const auto& ok = got.isSuccess;
                                          ++reports;
                                          if (ok) {
                                              greeting = std::move(asset);
                                          }
                                      });
    world->runUntil([&reports] { return reports > 0; }, 20.0f);
    ASSERT_TRUE(greeting);
    EXPECT_EQ(greeting->data.text(), "ようこそ");
    EXPECT_EQ(reports, 1);

    std::optional<LoadedAsset> icon = Manager::of(*world).GetItemSprite(101);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->data.name(), "00101");
    EXPECT_EQ(icon->data.kind(), assets::AssetKind::Image);
    EXPECT_FALSE(Manager::of(*world).GetItemSprite(201)) << "no icon in the bundle";
    EXPECT_FALSE(Manager::of(*world).GetItemSprite(4242));

    EXPECT_EQ(Manager::of(*world).GetItemMax(), 8);
    EXPECT_EQ(Manager::of(*world).GetAllItemCsvItemID(0), 101);
    EXPECT_EQ(Manager::of(*world).GetAllItemCsvItemID(7), 801);
    EXPECT_EQ(Manager::of(*world).GetAllItemCsvItemID(8), -1);
    EXPECT_EQ(Manager::of(*world).GetAllItemCsvItemID(-1), -1);
    EXPECT_TRUE(Manager::of(*world).IsItemCategory_figurebox(101));
    EXPECT_TRUE(Manager::of(*world).IsItemCategory_equipment(201));
    EXPECT_TRUE(Manager::of(*world).IsItemCategory_ornament(301));
    EXPECT_TRUE(Manager::of(*world).IsItemCategory_seal(401));
    EXPECT_FALSE(Manager::of(*world).IsItemCategory_seal(101));
}

}  // namespace
}  // namespace pel::testing
