#include <string>

#include <gtest/gtest.h>

#include "app/account/cs_save_data.h"
#include "app/account/cs_user_account_info.h"
#include "app/items/cs_all_item_csv.h"
#include "app/items/cs_asset_bundle_dl_manager_item.h"
#include "app/items/cs_item_data_manager.h"
#include "app/items/cs_item_unuse_list.h"
#include "app/items/register.h"
#include "app/placement/cs_camera_raycast.h"
#include "app/placement/cs_item_all_control_pos_catch.h"
#include "app/placement/cs_item_put_movers.h"
#include "app/placement/cs_mode_figure_control.h"
#include "app/placement/cs_pelmora_box.h"
#include "app/placement/register.h"
#include "app/simple/cs_ui_ornament_select.h"
#include "app/simple/register.h"
#include "app/voice/register.h"
#include "engine/input/input.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/register.h"
#include "engine/ui/ui_system.h"
#include "tests/account/shop_fixture.h"
#include "tests/content/content_fixture.h"
#include "tests/items/item_fixture.h"
#include "tests/support/log_capture.h"

// A face of the item box over the collector's stock, served by the local HTTPS server; its
// buttons are pressed with the centre ray and a tap.
namespace pel::testing {

using namespace pel::app;
namespace {

using ItemContent = CsAssetBundleDLManager_Item;
using Face = CsUIOrnamentSelect;
const std::string kItem = "assetbundles_ver1.2.0/android/item/";

const std::string kCatalogue =
    "ITEM_ID,COMPANY,TITLE,ITEM_NAME,ITEM_CATEGORY,ASSETBUNDLE_NAME,ITEM_ATTACH\n"
    "00101,W,T,Box,figurebox,item_00101,0\n"
    "00301,W,T,Stand,ornament,item_00301,0\n"
    "00401,W,T,Sticker,seal,item_00401,0\n";

std::string objects(const std::string& root) {
    return R"({"format": "pelmoras-objects", "version": 1, "objects": [)" + root + "]}";
}

assets::Bytes bundle(const std::string& name, const std::map<std::string, std::string>& templates) {
    assets::BundleWriter writer(name);
    for (const auto& [asset, text] : templates) {
        EXPECT_TRUE(writer.add(asset, assets::AssetKind::Template, text).ok());
    }
    return *writer.toBytes();
}

const std::string kOrnament = objects(R"({"name": "Model", "tag": "ModelRoot", "components": [
    {"type": "CsItemInfo", "fields": {"ModelType": 2, "SizeMyBox": 0.05}}],
    "children": [{"name": "PlayerHoldPos"}]})");
const std::string kFigureBox = objects(R"({"name": "Model", "tag": "ModelRoot", "components": [
    {"type": "CsItemInfo", "fields": {"ModelType": 11}},
    {"type": "CsModelInfo", "fields": {"ObjModelFigure": ["Fig_Template"]}}],
    "children": [{"name": "PlayerHoldPos"}]})");

class ItemBoxPageTest : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        pel::ui::registerUiComponents();
        physics::registerPhysicsComponents();
        registerItemComponents();
        registerVoiceComponents();
        registerPlacementComponents();
        registerSimpleComponents();
        host.putBundle(kItem, "item_00101", bundle("item_00101", {{"Model", kFigureBox}}));
        host.putBundle(kItem, "item_00301", bundle("item_00301", {{"Model", kOrnament}}));
        // Content without its model: every load of it fails.
        host.putBundle(kItem, "item_00401", bundle("item_00401", {{"Other", kOrnament}}));
        initialize();
        assets::BundleWriter common("_sys_common");
        ASSERT_TRUE(
            common.add("Pelmoras - AssetBundleItem", assets::AssetKind::Text, kCatalogue).ok());
        ASSERT_TRUE(common
                        .add("Pelmoras - UserDataURL", assets::AssetKind::Text,
                             addressList(shop.accountUrl()))
                        .ok());
        ASSERT_TRUE(common
                        .add("NowLoadingFigureBox", assets::AssetKind::Template,
                             objects(R"({"name": "NowLoadingFigureBox"})"))
                        .ok());
        replaceLoadedBundle(*world, *common.toBytes());
        assets::BundleWriter icons("_sys_item_icon");
        ASSERT_TRUE(icons.add("00301", assets::AssetKind::Image, std::string("icon")).ok());
        replaceLoadedBundle(*world, *icons.toBytes());
        initializeAccountServices(*world);
        ASSERT_NO_FATAL_FAILURE(signInAndKeep(*world, kCollector));
        ItemContent::of(*world).Initialize();
        ASSERT_TRUE(
            world->runUntil([this] { return ItemContent::of(*world).IsProgressComplete(); }, 30));
        stock = world->createObject("ItemDataManager")->addComponent<CsItemDataManager>();

        Object* eye = world->createObject("Main Camera");
        eye->setTag("MainCamera");
        eye->addComponent<render::Camera>()->setNearClipPlane(0.01f);
        ray = world->createObject("CameraRaycast")->addComponent<CsCameraRaycast>();
        makeFace();
        frame();
    }
    void TearDown() override { world.reset(); }

    // A face 2 m ahead with three buttons side by side, each with its texts and images.
    void makeFace() {
        Object* box = world->createObject("ItemBox");
        box->transform().setPosition({0, 0, 2});
        Object* boxUp = world->createObject("BoxUp", box);
        Object* faceObject = world->createObject("FaceA", box);
        // A world-space canvas, as in the shipped scene: its layout must keep the slots.
        faceObject->addComponent<pel::ui::Canvas>()->setRenderMode(pel::ui::RenderMode::WorldSpace);
        faceObject->addComponent<pel::ui::RectTransform>()->setSizeDelta({1, 0.4f});
        Object* base = world->createObject("ButtonBase", faceObject);
        // Not laid out yet, as a button read from a scene file.
        base->addComponent<pel::ui::RectTransform>();
        base->addComponent<physics::BoxCollider>()->setSize({0.2f, 0.2f, 0.02f});
        for (const char* text :
             {"TxtName", "TxtNumNow", "TxtNumMax", "TxtFileSizeValue", "TxtFileSizeUnit"}) {
            world->createObject(text, base)->addComponent<pel::ui::Text>();
        }
        for (const char* image : {"ImgItem", "ImgWindow", "ImgIcon", "ImgNowLoading",
                                  "ImgLoadingBase", "ImgLoadingRing", "ImgLoadError"}) {
            world->createObject(image, base)->addComponent<pel::ui::Image>();
        }
        base->setActive(false);
        for (int i = 0; i < 3; ++i) {
            Object* slot = world->createObject("ButtonSlot" + std::to_string(i), faceObject);
            slot->transform().setLocalPosition({-0.3f + 0.3f * static_cast<float>(i), 0, 0});
        }
        Object* pageNext = world->createObject("PageNext", faceObject);
        next = pageNext->addComponent<pel::ui::Button>();
        page = world->createObject("TxtPage", faceObject)->addComponent<pel::ui::Text>();
        face = faceObject->addComponent<Face>();
        face->CameraRaycast = ray;
        face->ItemDataManager = stock;
        face->ButtonMax = 3;
        face->BoxUp = boxUp;
        face->PageButtonNext = next;
        face->TxtPage = page;
        face->SprFigureBox = {"MarkFigureBox"};
        face->SprOrnament = {"MarkOrnament"};
        face->SprSeal = {"MarkSeal"};
        face->RootPelmoraWorld = Ref<Object>(world->createObject("RootPelmoraWorld"));
        face->PSCatch = Ref<Object>(world->createObject("PSCatch"));
        face->PutMarkerParent = Ref<Object>(world->createObject("PutMarkerParent"));
        face->SEManagerSys = Ref<CsSEManager_System>(
            world->createObject("SEManager_System")->addComponent<CsSEManager_System>());
        face->ScreenShot = Ref<Object>(world->createObject("ScreenShot"));
    }

    // Laid out as a drawn frame lays the UI out.
    void frame() {
        world->runFrame(world->frameStep());
        if (auto* ui = world->findService<pel::ui::UiSystem>()) {
            ui->updateLayout();
        }
    }
    void frames(float seconds) {
        for (float t = 0; t < seconds; t += world->frameStep()) {
            frame();
        }
    }
    int entryOf(int id) {
        for (int i = 0; i < stock->ItemDataListCount(); ++i) {
            if (stock->GetItemDataList(i).mID == id) {
                return i;
            }
        }
        ADD_FAILURE() << "no stock entry for " << id;
        return 0;
    }
    const Face::BUTTON_DATA& button(int id) {
        return face->Buttons()[static_cast<std::size_t>(entryOf(id) % 3)];
    }
    // Aims the centre ray at the item's button and taps anywhere.
    void tap(int id) {
        const Vec3 at = button(id).mObjButton->transform().position();
        world->findObject("Main Camera")->transform().setRotation(lookRotation(normalize(at)));
        input().pointerDown(1, {640, 360});
        frame();
        input().pointerUp(1, {640, 360});
        frame();
    }
    // Until the item's button has built its item or given up loading.
    void settle(int id) {
        world->runUntil([&] { return !button(id).mFlgLoading && !button(id).mFlgLoadWait; }, 30);
        frame();
    }
    std::string numNow(int id) { return button(id).mTxtItemNumNow->text(); }
    std::string numMax(int id) { return button(id).mTxtItemNumMax->text(); }

    ShopServer shop;
    CsItemDataManager* stock = nullptr;
    CsCameraRaycast* ray = nullptr;
    Face* face = nullptr;
    pel::ui::Button* next = nullptr;
    pel::ui::Text* page = nullptr;
    input::Input& input() { return world->service<input::Input>(); }
};

TEST_F(ItemBoxPageTest, ButtonsShowCountsAndCategoryMarks) {
    // The face's own "ButtonBase" child is the template: copied three times, itself hidden.
    int copies = 0;
    for (const auto& child : face->object().children()) {
        copies += child->name() == "ButtonBase" && child->activeSelf() ? 1 : 0;
    }
    EXPECT_EQ(copies, 3);
    EXPECT_FALSE(face->object().findChild("ButtonBase")->activeSelf());
    EXPECT_EQ(page->text(), fmt::format("001 / {:03}", stock->ItemDataListCount() / 3 + 1));
    EXPECT_EQ(numNow(101), "002");
    EXPECT_EQ(numMax(101), "002");
    EXPECT_EQ(numNow(301), "001");
    EXPECT_EQ(button(301).mFrameSprItem->sprite(), "00301");
    EXPECT_TRUE(button(301).mFrameSprItem->object().activeSelf());
    EXPECT_EQ(button(101).mFrameSprIcon->sprite(), "MarkFigureBox");
    EXPECT_EQ(button(301).mFrameSprIcon->sprite(), "MarkOrnament");
    EXPECT_EQ(button(401).mFrameSprIcon->sprite(), "MarkSeal");
    EXPECT_TRUE(button(301).mFrameSprWindow->object().activeSelf());
    EXPECT_FALSE(button(301).mFrameSprLoadingRing->object().activeSelf());
}

TEST_F(ItemBoxPageTest, AnItemRisesFromItsButtonASecondTapTakesItBackAPutCountsOne) {
    tap(301);
    EXPECT_TRUE(button(301).mFrameSprLoadingRing->object().activeSelf());
    EXPECT_FALSE(next->interactable()) << "no page turns while loading";
    settle(301);
    Ref<Object> item = button(301).mObjItem;
    ASSERT_TRUE(item);
    EXPECT_TRUE(button(301).mFlgMarvek);
    EXPECT_TRUE(next->interactable());
    EXPECT_FALSE(button(301).mFrameSprLoadingRing->object().activeSelf());
    EXPECT_EQ(item->parent()->name(), "BoxUp");
    // Placed on its button, then risen 5 cm out of the slot (in the box's own space): it starts
    // 3 cm into the slot, lying on its back, and stands above it once the rise is over.
    const Vec3 slot = item->parent()->transform().inverseTransformPoint(
        button(301).mObjButton->transform().position());
    EXPECT_NEAR(distance(item->transform().localPosition(), slot - Vec3(0, 0, 0.03f)), 0, 2e-3f);
    frames(1.0f);
    EXPECT_NEAR(distance(item->transform().localPosition(), slot + Vec3(0, 0.05f, 0)), 0, 1e-4f);
    EXPECT_NEAR(item->transform().localScale().x, 0.05f, 1e-6f);
    EXPECT_NE(item->getComponent<CsModeFigureControlScaSize>(), nullptr);
    // Wired with the face's references: the catch-and-put controller can take it from here.
    auto* caught = item->getComponent<CsItemAllControlPosCatch>();
    ASSERT_NE(caught, nullptr);
    EXPECT_EQ(caught->mCameraRaycast.get(), ray);
    EXPECT_EQ(caught->mTransPlayerHold.get(), item->findChild("PlayerHoldPos"));
    EXPECT_EQ(caught->mTransRootPelmoraWorld.get(), face->RootPelmoraWorld.get());
    for (CsItemPutMover* mover : item->getComponents<CsItemPutMover>()) {
        EXPECT_EQ(mover->mCameraRaycast.get(), ray) << mover->typeName();
    }
    EXPECT_EQ(numNow(301), "001") << "not counted before it is put";

    tap(301);
    frame();
    EXPECT_FALSE(item) << "a second tap takes back the item that was not put";
    EXPECT_FALSE(button(301).mFlgMarvek);
    EXPECT_EQ(numNow(301), "001");

    tap(301);
    settle(301);
    Ref<Object> again = button(301).mObjItem;
    ASSERT_TRUE(again);
    again->getComponent<CsItemInfo>()->SetFirstPut(true);  // as the put does
    frame();
    frame();
    EXPECT_EQ(numNow(301), "000");
    EXPECT_EQ(numMax(301), "001");
    EXPECT_FALSE(button(301).mFlgMarvek) << "the button no longer owns the put item";
    EXPECT_TRUE(again) << "a put item stays in the world";
    tap(301);
    frames(0.5f);
    EXPECT_FALSE(button(301).mFlgLoading) << "nothing left in the box: nothing loads";
    EXPECT_EQ(button(301).mObjItem.get(), again.get());
}

TEST_F(ItemBoxPageTest, APutItemThrownAwayComesBackIntoTheCount) {
    tap(101);
    settle(101);
    Ref<Object> box = button(101).mObjItem;
    ASSERT_TRUE(box);
    box->getComponent<CsItemInfo>()->SetFirstPut(true);
    frame();
    frame();
    EXPECT_EQ(numNow(101), "001");
    EXPECT_EQ(numMax(101), "002");
    // The destroy box (or a return into the item box) ends in the item's own destruction.
    box->getComponent<CsItemInfo>()->DestroyHierarchy();
    frame();
    EXPECT_FALSE(box);
    EXPECT_EQ(numNow(101), "002");
}

TEST_F(ItemBoxPageTest, PagesTurnAroundAndTheBackFaceIsFilledBeforeItComesToTheFront) {
    const int pages = stock->ItemDataListCount() / 3 + 1;
    ASSERT_GE(pages, 2);
    face->UsePageNextBoxUP();
    EXPECT_EQ(page->text(), fmt::format("002 / {:03}", pages));
    // The front face's buttons no longer answer until it is filled again.
    tap(301);
    frames(0.5f);
    EXPECT_FALSE(button(301).mObjItem);
    face->usePageNextBoxDOWN();
    EXPECT_EQ(page->text(), fmt::format("002 / {:03}", pages)) << "only the back face steps";
    face->PageFlgSwitch();
    for (int turn = 2; turn <= pages; ++turn) {
        face->usePageNextBoxDOWN();
    }
    EXPECT_EQ(page->text(), fmt::format("001 / {:03}", pages)) << "past the last page: the first";
    face->PageFlgSwitch();
    tap(301);
    settle(301);
    EXPECT_TRUE(button(301).mObjItem);
}

TEST_F(ItemBoxPageTest, TwoQuickTapsBuildOneItem) {
    tap(301);
    tap(301);
    settle(301);
    frames(0.5f);
    int built = 0;
    for (const auto& child : world->findObject("BoxUp")->children()) {
        built += child->getComponent<CsItemInfo>() != nullptr ? 1 : 0;
    }
    EXPECT_EQ(built, 1);
    EXPECT_TRUE(button(301).mFlgMarvek);
}

TEST_F(ItemBoxPageTest, AFailedLoadEndsTheRingWithAnErrorMarkAndALaterTapRetries) {
    LogCapture log;
    tap(401);
    settle(401);
    EXPECT_FALSE(button(401).mFrameSprLoadingRing->object().activeSelf());
    EXPECT_TRUE(button(401).mFrameSprLoadError->object().activeSelf());
    EXPECT_FALSE(button(401).mObjItem);
    EXPECT_EQ(numNow(401), "001");
    EXPECT_TRUE(next->interactable());
    EXPECT_EQ(log.count("could not be loaded"), 1);
    tap(401);
    settle(401);
    EXPECT_EQ(log.count("could not be loaded"), 2) << "the retry loads again";
}

TEST_F(ItemBoxPageTest, AFigureBoxGetsItsNowLoadingIndicatorAsAnInactiveChild) {
    tap(101);
    settle(101);
    Object* item = button(101).mObjItem.get();
    ASSERT_NE(item, nullptr);
    auto* modelInfo = item->getComponent<CsModelInfo>();
    ASSERT_NE(modelInfo, nullptr);
    ASSERT_NE(modelInfo->ObjNowLoading(), nullptr);
    EXPECT_EQ(modelInfo->ObjNowLoading()->parent(), item);
    EXPECT_EQ(modelInfo->ObjNowLoading()->name(), "NowLoadingFigureBox");
    EXPECT_FALSE(modelInfo->IsLoading());
    // Turning the page takes back what was not put.
    face->ItemObjDeleteAll();
    frame();
    EXPECT_FALSE(button(101).mObjItem);
    EXPECT_EQ(numNow(101), "002");
}

TEST(ItemBoxPageEmpty, WithoutItemsOnePageOfEmptyButtonsThatDoNothing) {
    pel::ui::registerUiComponents();
    registerPlacementComponents();
    registerSimpleComponents();
    World world;
    Object* faceObject = world.createObject("FaceA");
    Object* base = world.createObject("ButtonBase", faceObject);
    world.createObject("TxtNumNow", base)->addComponent<pel::ui::Text>();
    auto* face = faceObject->addComponent<Face>();
    auto* page = world.createObject("TxtPage", faceObject)->addComponent<pel::ui::Text>();
    face->TxtPage = page;
    world.runFrames(2);
    EXPECT_EQ(page->text(), "001 / 001");
    EXPECT_EQ(face->GetPageMax(), 1);
    ASSERT_EQ(face->Buttons().size(), 9u);
    for (int i = 0; i < 9; ++i) {
        face->MyOnClick(i);
        EXPECT_EQ(face->Buttons()[static_cast<std::size_t>(i)].mItemID, Face::cEmpty);
        EXPECT_EQ(face->Buttons()[static_cast<std::size_t>(i)].mTxtItemNumNow->text(), "");
    }
    world.runFrames(2);
    EXPECT_FALSE(face->IsNowLoading());
    EXPECT_FALSE(face->IsNowLoadWait());
}

TEST(ItemBoxPageFileSize, ShownInBinaryUnitsWithOneDecimal) {
    const struct {
        double bytes;
        const char* value;
        const char* unit;
    } cases[] = {
        {0, "0", "B"},
        {1023, "1023", "B"},
        {1536, "1.5", "KB"},
        {12 * 1024, "12", "KB"},
        {1.25 * 1024 * 1024, "1.3", "MB"},
        {1024.0 * 1024 * 1024, "1", "GB"},
    };
    for (const auto& c : cases) {
        auto [value, unit] = CsUIOrnamentSelect::FileSizeText(c.bytes);
        EXPECT_EQ(value, c.value) << c.bytes;
        EXPECT_EQ(unit, c.unit) << c.bytes;
    }
}

}  // namespace
}  // namespace pel::testing
