#include <string>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/items/cs_asset_bundle_dl_manager_item.h"
#include "app/items/cs_item_info.h"
#include "app/placement/cs_ar_setup.h"
#include "app/placement/cs_camera_raycast.h"
#include "app/placement/cs_item_all_control_pos_catch.h"
#include "app/placement/cs_item_all_control_pos_manager.h"
#include "app/placement/cs_system_item_model.h"
#include "engine/core/layers.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "tests/content/content_fixture.h"
#include "tests/physics/physics_fixture.h"

// Built-in items of the scene whose looks are downloaded after the scene has made them
// catchable.
namespace pel::app {
namespace {

using pel::testing::expectNear;

// A look whose hold point is well off its root, and one without a hold point.
std::string lookTemplate(const std::string& name, bool withHoldPoint) {
    const std::string hold =
        withHoldPoint ? R"({"name": "PlayerHoldPos", "position": [0, 0.3, 0]}, )" : "";
    return R"({"format": "pelmoras-objects", "version": 1, "objects": [{"name": ")" + name +
           R"(", "children": [)" + hold + R"({"name": "Body", "layer": "LayerMaskModel",
             "components": [{"type": "BoxCollider", "fields": {"size": [0.1, 0.1, 0.1]}}]}]}]})";
}

// A main camera at the origin looking along +z, the ray caster, the catch-and-put controller,
// the world root and the initial placement wiring the scene's system items.
class SystemItemTest : public pel::testing::ContentTest {
protected:
    void SetUp() override {
        registerAppComponents();
        ContentTest::SetUp();
        assets::BundleWriter writer(std::string(CsSystemItemModel::cSystemBundle));
        ASSERT_TRUE(
            writer
                .add("StillCamera", assets::AssetKind::Template, lookTemplate("StillCamera", true))
                .ok());
        ASSERT_TRUE(
            writer.add("Bare", assets::AssetKind::Template, lookTemplate("Bare", false)).ok());
        host.putBundle(std::string(CsAssetBundleDLManager_Item::kItemDirectory),
                       std::string(CsSystemItemModel::cSystemBundle), *writer.toBytes());
        initialize();

        World& w = *world;
        Object* eye = w.createObject("Main Camera");
        eye->setTag("MainCamera");
        eye->addComponent<render::Camera>()->setNearClipPlane(0.01f);
        ray = w.createObject("CameraRaycast")->addComponent<CsCameraRaycast>();
        manager = w.createObject("ItemAllPosManager")->addComponent<CsItemAllControlPosManager>();
        manager->CameraRaycast = ray->selfRef<CsCameraRaycast>();
        ray->ItemAllPosManager = manager->selfRef<CsHoldItemQuery>();
        root = w.createObject("RootPelmoraWorld");
        manager->RootPelmoraWorld = root->selfRef();
        // On the world root, as in the scene: the root is the items' world root. It shrinks the
        // root until the world is put; frame() keeps it at full size, as if put already.
        put = root->addComponent<CsInitPut>();
        put->CameraRaycast = ray->selfRef<CsCameraRaycast>();
    }

    // A system item 0.5 m ahead whose look is the template `look` of the system bundle.
    Object* systemItem(const std::string& look, float x) {
        Object* item = world->createObject(look, root);
        item->setActive(false);
        item->setTag("ModelRoot");
        item->setLayer(*layers::fromName("LayerMaskModel"));
        item->transform().setLocalPosition({x, 0, 0.5f});
        item->addComponent<CsItemInfo>()->ModelType = CsItemInfo::CAMERA_SS;
        item->addComponent<CsSystemItemModel>()->TemplateName = look;
        put->ObjSystem.push_back(item->selfRef());
        item->setActive(true);
        return item;
    }

    void frame() {
        world->runFrame(world->frameStep());
        root->transform().setLocalScale(Vec3(1));
    }

    CsCameraRaycast* ray = nullptr;
    CsItemAllControlPosManager* manager = nullptr;
    Object* root = nullptr;
    CsInitPut* put = nullptr;
};

TEST_F(SystemItemTest, TheHoldPointFollowsTheLookThatArrivesAfterTheWiring) {
    pel::testing::LogCapture log;
    Object* item = systemItem("StillCamera", 0);
    auto* model = item->getComponent<CsSystemItemModel>();
    frame();
    auto* caught = item->getComponent<CsItemAllControlPosCatch>();
    ASSERT_NE(caught, nullptr) << "wired by the placement";
    ASSERT_FALSE(model->isModelReady()) << "the look is still downloading";
    EXPECT_TRUE(model->isModelPending());
    ASSERT_TRUE(world->runUntil([&] { return model->isModelReady(); }, 20));
    EXPECT_FALSE(log.contains("PlayerHoldPos")) << "no warning about a point still coming";
    // The look's parts keep their template names.
    ASSERT_EQ(item->children().size(), 2u);
    EXPECT_EQ(item->children()[1]->name(), "Body");
    Object* hold = item->findChild("PlayerHoldPos");
    ASSERT_NE(hold, nullptr);
    EXPECT_EQ(caught->mTransPlayerHold.get(), hold);

    auto& input = world->service<input::Input>();
    input.pointerDown(1, input.screenSize() * 0.5f);
    ASSERT_TRUE(world->runUntil([&] { return caught->isProgressCatchHold(); }, 3));
    frame();
    ASSERT_EQ(manager->mProgress, CsItemAllControlPosManager::CARRYING);
    // The look's hold point, not the item's root, is under the finger 0.1 m ahead.
    expectNear(hold->transform().position(), {0, 0, 0.1f}, 1e-3f);
    EXPECT_GT(distance(item->transform().position(), hold->transform().position()), 0.03f);
}

TEST_F(SystemItemTest, ALookWithoutAHoldPointIsHeldAtTheRootWithAWarning) {
    pel::testing::LogCapture log;
    Object* item = systemItem("Bare", 0);
    auto* model = item->getComponent<CsSystemItemModel>();
    ASSERT_TRUE(world->runUntil([&] { return model->isModelReady(); }, 20));
    EXPECT_EQ(log.count("no child \"PlayerHoldPos\""), 1) << "once, when the look is there";
    EXPECT_EQ(item->getComponent<CsItemAllControlPosCatch>()->mTransPlayerHold.get(), item);
}

}  // namespace
}  // namespace pel::app
