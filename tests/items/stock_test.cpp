#include <algorithm>
#include <filesystem>

#include "app/account/cs_save_data.h"
#include "app/account/cs_user_account_info.h"
#include "app/items/cs_all_item_csv.h"
#include "app/items/cs_asset_bundle_dl_manager_item.h"
#include "app/items/cs_item_data_manager.h"
#include "app/items/cs_item_unuse_list.h"
#include "app/items/register.h"
#include "app/placement/register.h"
#include "engine/storage/file_io.h"
#include "tests/account/shop_fixture.h"
#include "tests/content/content_fixture.h"
#include "tests/items/item_fixture.h"

// The owned-item stock of a main scene, built from a real account check and item download,
// and what destroying items does to it and to the loaded bundles.
namespace pel::testing {

using namespace pel::app;
namespace {

namespace fs = std::filesystem;
using ItemContent = CsAssetBundleDLManager_Item;
const std::string kItem = "assetbundles_ver1.2.0/android/item/";

// The collector owns 101 twice, 301, 401 and 999 (not listed). 101 and 201 are also given to
// everyone; 301 is listed twice.
const std::string kCatalogue =
    "ITEM_ID,COMPANY,TITLE,ITEM_NAME,ITEM_CATEGORY,ASSETBUNDLE_NAME,ITEM_ATTACH\n"
    "00101,W,T,Box,figurebox,item_00101,1\n"
    "00201,W,T,Wing,equipment,item_00201,2\n"
    "00301,W,T,Stand,ornament,item_00301,0\n"
    "00301,W,T,Stand again,ornament,item_00301,0\n"
    "00401,W,T,Sticker,seal,item_00401,0\n"
    "00701,W,T,Nobody's,figurebox,item_00701,0\n";

assets::Bytes itemBundle(const std::string& name) {
    assets::BundleWriter writer(name);
    const std::string model = R"({"format": "pelmoras-objects", "version": 1, "objects": [
        {"name": "Model", "tag": "ModelRoot", "components": [{"type": "CsItemInfo"}]}]})";
    EXPECT_TRUE(writer.add("Model", assets::AssetKind::Template, model).ok());
    return *writer.toBytes();
}

std::vector<std::string> lotNumbers(const ITEMDATA& data) {
    std::vector<std::string> lots;
    for (const LOTLIST& lot : data.mLotList.value_or(std::vector<LOTLIST>{})) {
        EXPECT_EQ(lot.mID, data.mID);
        lots.push_back(lot.mLotNum);
    }
    return lots;
}

class StockTest : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        registerItemComponents();
        registerPlacementComponents();
        for (const char* name : {"item_00101", "item_00201", "item_00301", "item_00401"}) {
            host.putBundle(kItem, name, itemBundle(name));
        }
    }
    void TearDown() override { world.reset(); }

    // What the title scene does before the main scene; then the main scene's stock.
    void start(bool signedIn, bool download = true) {
        initialize();
        replaceLoadedBundle(
            *world, makeBundle("_sys_common",
                               {{"Pelmoras - AssetBundleItem", kCatalogue},
                                {"Pelmoras - UserDataURL", addressList(shop.accountUrl())}}));
        initializeAccountServices(*world);
        if (signedIn) {
            ASSERT_NO_FATAL_FAILURE(signInAndKeep(*world, kCollector));
        }
        if (download) {
            ItemContent::of(*world).Initialize();
            ASSERT_TRUE(world->runUntil(
                [this] { return ItemContent::of(*world).IsProgressComplete(); }, 30));
        }
        stock = world->createObject("ItemDataManager")->addComponent<CsItemDataManager>();
    }

    int recordOf(int id) {
        for (int i = 0; i < stock->ItemDataListCount(); ++i) {
            if (stock->GetItemDataList(i).mID == id) {
                return i;
            }
        }
        ADD_FAILURE() << "no record for " << id;
        return -1;
    }
    int numNow(int id) { return stock->GetItemDataList(recordOf(id)).mNumNow; }
    // What the item box page does when a copy is put down for the first time.
    void takeOut(int id) {
        ITEMDATA data = stock->GetItemDataList(recordOf(id));
        data.mNumNow -= 1;
        stock->SetItemDataList(recordOf(id), data);
    }
    bool loaded(const std::string& bundle) {
        auto names = AssetBundleManager::of(*world).GetAllLoadedAssetBundlesName();
        return std::find(names.begin(), names.end(), bundle) != names.end();
    }
    // Loads an item's template through the stock, as the item box page does.
    std::shared_ptr<Object> loadModel(int id) {
        std::optional<LoadedAsset> model;
        bool done = false;
        stock->LoadAssetBundle(id, [&](const AsyncLoadAssetReport& report) {
            done = !report.isLoading;
            if (report.isSuccess) {
                model = report.asset;
            }
        });
        world->runUntil([&done] { return done; }, 20);
        EXPECT_TRUE(model);
        return model ? AssetBundleManager::of(*world).TemplateOf(*model) : nullptr;
    }
    // A placed item made from its loaded template.
    Object* placed(int id, CsItemInfo::eMODEL_TYPE type, Object* parent = nullptr) {
        Object* item = makeItem(*world, "Item" + std::to_string(id), type, id, parent);
        infoOf(item).SetItemDataManager(stock);
        infoOf(item).SetFirstPut(true);
        takeOut(id);
        return item;
    }

    ShopServer shop;
    CsItemDataManager* stock = nullptr;
};

TEST_F(StockTest, SignedInEveryOwnedLotCountsOnceAttachmentsFirst) {
    LogCapture log;
    start(true);
    ASSERT_EQ(stock->ItemDataListCount(), 4);
    struct Expected {
        int id;
        std::vector<std::string> lots;
    };
    const Expected expected[] = {
        {101, {"PelmorasAttachment101", "LOT-101-A", "LOT-101-B"}},
        {201, {"PelmorasAttachment201", "PelmorasAttachment201"}},
        {301, {"LOT-301"}},
        {401, {"LOT-401"}},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].id);
        const ITEMDATA data = stock->GetItemDataList(i);
        EXPECT_EQ(data.mID, expected[i].id);
        EXPECT_EQ(lotNumbers(data), expected[i].lots);
        EXPECT_EQ(data.mNumNow, static_cast<int>(expected[i].lots.size()));
        EXPECT_EQ(data.mMarvek, std::vector<bool>(expected[i].lots.size(), false));
    }
    EXPECT_TRUE(log.contains("item 301 is listed twice in the catalogue"));
    // Forwarded catalogue questions.
    EXPECT_TRUE(stock->IsCategoryFigureBox(101));
    EXPECT_TRUE(stock->IsCategoryEquip(201));
    EXPECT_TRUE(stock->IsCategoryOrnament(301));
    EXPECT_TRUE(stock->IsCategorySeal(401));
    EXPECT_FALSE(stock->IsCategorySeal(301));
}

TEST_F(StockTest, OutOfRangeAndSignedOutAndEarlyStocks) {
    start(false);
    // Signed out: only what everyone is given.
    ASSERT_EQ(stock->ItemDataListCount(), 2);
    EXPECT_EQ(lotNumbers(stock->GetItemDataList(0)),
              (std::vector<std::string>{"PelmorasAttachment101"}));
    for (int index : {-1, 2, 1000}) {
        SCOPED_TRACE(index);
        const ITEMDATA zero = stock->GetItemDataList(index);
        EXPECT_EQ(zero.mID, 0);
        EXPECT_EQ(zero.mNumNow, 0);
        EXPECT_FALSE(zero.mLotList.has_value());
        stock->SetItemDataList(index, stock->GetItemDataList(0));
    }
    EXPECT_EQ(stock->ItemDataListCount(), 2);
    // Back into a full box: nothing changes; an unknown number is ignored.
    stock->DestroyUpdate(101);
    stock->DestroyUpdate(555);
    EXPECT_EQ(numNow(101), 1);
    takeOut(201);
    takeOut(201);
    stock->DestroyUpdate(201);
    EXPECT_EQ(numNow(201), 1);

    // A stock made before the item download finished stays empty.
    startWorld();
    LogCapture log;
    start(false, false);
    EXPECT_EQ(stock->ItemDataListCount(), 0);
    EXPECT_TRUE(log.contains("stock stays empty"));
}

TEST_F(StockTest, DestroyingReturnsCopiesAndUnloadsOnlyWhenAllAreBack) {
    start(true);
    for (int id : {201, 301, 401}) {
        ASSERT_NE(loadModel(id), nullptr);
    }
    // A stand carrying a wing that was fitted onto it, and below an inactive holder a sticker:
    // left out, the sticker would go without returning its copy.
    Object* stand = placed(301, CsItemInfo::ORNAMENT);
    Object* wing = placed(201, CsItemInfo::EQUIPMENT, stand);
    Object* holder = world->createObject("Holder", stand);
    holder->setActive(false);
    Object* sticker = placed(401, CsItemInfo::SEAL, holder);
    // The other wing is out in the world too.
    Object* otherWing = placed(201, CsItemInfo::EQUIPMENT);
    EXPECT_EQ(numNow(201), 0);
    const Ref<Object> refs[] = {Ref<Object>(stand), Ref<Object>(wing), Ref<Object>(sticker)};

    infoOf(stand).DestroyHierarchy();
    for (const Ref<Object>& ref : refs) {
        EXPECT_FALSE(ref) << "destroyed";
    }
    EXPECT_EQ(numNow(301), 1);
    EXPECT_EQ(numNow(201), 1);
    EXPECT_EQ(numNow(401), 1);
    EXPECT_FALSE(loaded("item_00301"));
    EXPECT_FALSE(loaded("item_00401"));
    EXPECT_TRUE(loaded("item_00201")) << "one wing is still out";

    infoOf(otherWing).DestroyHierarchy();
    EXPECT_EQ(numNow(201), 2);
    EXPECT_FALSE(loaded("item_00201"));
}

TEST_F(StockTest, AnItemNeverPutDownReturnsNothingAndWithoutStockNothingIsUnloaded) {
    start(true);
    ASSERT_NE(loadModel(201), nullptr);
    ASSERT_NE(loadModel(301), nullptr);
    // Still counted in the box: nothing is returned, and since every copy is in, it unloads.
    Object* fresh = makeItem(*world, "Fresh", CsItemInfo::EQUIPMENT, 201);
    infoOf(fresh).SetItemDataManager(stock);
    infoOf(fresh).DestroyHierarchy();
    EXPECT_EQ(numNow(201), 2);
    EXPECT_FALSE(loaded("item_00201"));
    // No stock manager: destroyed, no copy, no unload.
    Object* loose = makeItem(*world, "Loose", CsItemInfo::ORNAMENT, 301);
    infoOf(loose).SetFirstPut(true);
    Ref<Object> ref(loose);
    infoOf(loose).DestroyHierarchy();
    EXPECT_FALSE(ref);
    EXPECT_TRUE(loaded("item_00301"));
}

TEST_F(StockTest, AFigureGoesWithItsBoxAndEachVariantIsRemovedOnce) {
    start(true);
    for (int id : {101, 201, 301}) {
        ASSERT_NE(loadModel(id), nullptr);
    }
    takeOut(101);
    FigureBoxFixture box(*world, 101, 3, stock);
    infoOf(box.box).SetFirstPut(true);
    // Two shown figures of the box stand on one plate, so one destruction meets both: the
    // second must be skipped once the box has removed it. Both wings are fitted onto one.
    box.figures[1]->setActive(true);
    Object* plate = placed(301, CsItemInfo::ORNAMENT);
    Object* figure = box.figures[0].get();
    figure->setParent(plate, true);
    box.figures[1]->setParent(plate, true);
    Object* wing = placed(201, CsItemInfo::EQUIPMENT, figure);
    placed(201, CsItemInfo::EQUIPMENT, wing);

    infoOf(plate).DestroyHierarchy();
    EXPECT_EQ(box.figureBox->SelectObjModelCountMax(), 0) << "the box let its figures go";
    for (const Ref<Object>& f : box.figures) {
        EXPECT_FALSE(f) << "every variant goes with the box";
    }
    EXPECT_FALSE(box.box->isDestroyed()) << "the box stays";
    EXPECT_EQ(numNow(101), 2) << "the figure carries the box's number and returns nothing";
    EXPECT_TRUE(loaded("item_00101"));
    EXPECT_EQ(numNow(201), 2);
    EXPECT_EQ(numNow(301), 1);
    EXPECT_FALSE(loaded("item_00201"));
    EXPECT_FALSE(loaded("item_00301"));
}

TEST_F(StockTest, DestroyingAFigureBoxRemovesItsFiguresAndUnloadsTheirParts) {
    start(true);
    ASSERT_NE(loadModel(101), nullptr);
    ASSERT_NE(loadModel(201), nullptr);
    FigureBoxFixture box(*world, 101, 2, stock);
    infoOf(box.box).SetFirstPut(true);
    takeOut(101);
    // A wing fitted onto the shown figure: the figure's own removal returns and unloads it.
    placed(201, CsItemInfo::EQUIPMENT, box.figures[0].get());
    Ref<Object> boxRef(box.box);
    infoOf(box.box).DestroyHierarchy();
    EXPECT_EQ(box.figureBox->SelectObjModelCountMax(), 0) << "the box let its figures go";
    EXPECT_FALSE(boxRef);
    EXPECT_FALSE(box.figures[0]);
    EXPECT_FALSE(box.figures[1]);
    EXPECT_EQ(numNow(101), 3);
    EXPECT_EQ(numNow(201), 2);
    EXPECT_FALSE(loaded("item_00101"));
    EXPECT_FALSE(loaded("item_00201"));
}

// The sample content and the demo account, through the local server.
class DemoStockTest : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        registerItemComponents();
        const fs::path built = PELMORAS_CONTENT_DIR;
        const fs::path system = "apps/pelmoras/assetbundles_ver1.2.0/android/system";
        const fs::path items = "apps/pelmoras/assetbundles_ver1.2.0/android/item";
        fs::create_directories(mRoot.path() / items);
        fs::create_directories(mRoot.path() / system);
        for (const auto& entry : fs::directory_iterator(built / items)) {
            fs::copy_file(entry.path(), mRoot.path() / items / entry.path().filename());
        }
        shop = std::make_unique<ShopServer>(mRoot.path());
        AssetBundleManager::of(*world).Initialize(shop->baseUrl() + kBase, 1);
        // The built common bundle, with the account address of this server.
        auto common = assets::Bundle::fromFile(built / system / "_sys_common");
        ASSERT_TRUE(common.ok());
        replaceLoadedBundle(
            *world, makeBundle("_sys_common",
                               {{"Pelmoras - AssetBundleItem",
                                 std::string(common->asset("Pelmoras - AssetBundleItem")->text())},
                                {"Pelmoras - UserDataURL", addressList(shop->accountUrl())}}));
        auto icons = readFile(built / system / "_sys_item_icon");
        ASSERT_TRUE(icons.ok());
        replaceLoadedBundle(*world, *icons);
    }
    void TearDown() override { world.reset(); }

    TempDir mRoot;
    std::unique_ptr<ShopServer> shop;
};

TEST_F(DemoStockTest, TheDemoAccountsStockAndARealItemTemplate) {
    initializeAccountServices(*world);
    ASSERT_NO_FATAL_FAILURE(signInAndKeep(*world, demoAccount()));
    ItemContent::of(*world).Initialize();
    ASSERT_TRUE(
        world->runUntil([this] { return ItemContent::of(*world).IsProgressComplete(); }, 30));
    auto* stock = world->createObject("ItemDataManager")->addComponent<CsItemDataManager>();

    // One entry per catalogue row that has a lot, in catalogue order: its attachment lots
    // first, then the account's own, a copy owned twice as two lots.
    ItemContent& content = ItemContent::of(*world);
    const std::vector<OwnedItem> owned = demoItems();
    std::vector<std::pair<int, std::vector<std::string>>> expected;
    for (std::int32_t row = 0; row < content.GetItemMax(); ++row) {
        const int id = content.GetAllItemCsvItemID(row);
        std::vector<std::string> lots;
        for (std::int32_t attached : content.GetAttachmentItemID()) {
            if (attached == id) {
                lots.push_back("PelmorasAttachment" + std::to_string(id));
            }
        }
        for (const OwnedItem& item : owned) {
            if (item.id == id) {
                lots.push_back(item.lotNumber);
            }
        }
        if (!lots.empty()) {
            expected.emplace_back(id, std::move(lots));
        }
    }
    ASSERT_TRUE(std::any_of(expected.begin(), expected.end(),
                            [](const auto& entry) { return entry.second.size() > 1; }));
    ASSERT_EQ(stock->ItemDataListCount(), static_cast<int>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        const ITEMDATA data = stock->GetItemDataList(static_cast<int>(i));
        EXPECT_EQ(data.mID, expected[i].first);
        EXPECT_EQ(lotNumbers(data), expected[i].second);
        EXPECT_EQ(data.mNumNow, static_cast<int>(expected[i].second.size()));
    }

    // The flower pot's real template: its record and its hold point come from content.
    std::optional<LoadedAsset> model;
    stock->LoadAssetBundle(301, [&model](const AsyncLoadAssetReport& report) {
        if (report.isSuccess) {
            model = report.asset;
        }
    });
    ASSERT_TRUE(world->runUntil([&model] { return model.has_value(); }, 20));
    std::shared_ptr<Object> tree = AssetBundleManager::of(*world).TemplateOf(*model);
    ASSERT_NE(tree, nullptr);
    Object* item = world->instantiate(*tree);
    CsItemInfo* info = item->getComponent<CsItemInfo>();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->ModelType, CsItemInfo::ORNAMENT);
    EXPECT_EQ(info->DefaultSizeType, CsItemInfo::SIZE7);
    EXPECT_EQ(info->gSizeFirstPut(), Vec3(1.0f / 7));
    EXPECT_EQ(info->PlayerHoldPos(), item->findChild("PlayerHoldPos"));
    EXPECT_NE(info->PlayerHoldPos(), nullptr);
    EXPECT_TRUE(stock->LoadItemIcon(301));
}

}  // namespace
}  // namespace pel::testing
