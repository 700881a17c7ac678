/*
 * Drives world placement in a simulated AR room: the ray caster looks for a plane, the marker
 * shows the hit, and a tap anchors the root there and grows it from scale zero to one. SetUp wires
 * these components together before their first frame; the tests then pose the camera, run frames
 * and send touches. Reset leads from the grown state back to placing. The last three tests leave
 * that path and check light estimation, the look of planes and the opening of figure boxes on the
 * same fixture.
 */
#include <cmath>
#include <memory>
#include <vector>

#include "app/items/cs_item_info.h"
#include "app/placement/cs_ar_setup.h"
#include "app/placement/cs_camera_raycast.h"
#include "app/placement/cs_pelmora_box.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/renderers.h"
#include "tests/ar/ar_fixture.h"

namespace pel::app {
namespace {

using pel::testing::expectNear;

// The room with the AR rig, the AR camera as the main camera, and the scene's placement
// objects: ray caster, world root with one system item, put marker, guidance panel.
class InitPutTest : public pel::testing::ArTest {
protected:
    void SetUp() override {
        ArTest::SetUp();
        rig->cameraObject->setTag("MainCamera");
        rig->cameraObject->addComponent<render::Camera>()->setNearClipPlane(0.01f);
        ray = world.createObject("CameraRaycast")->addComponent<CsCameraRaycast>();
        cloudSwitch = rig->originObject->addComponent<CsARPointCloudSwitch>();
        cloudSwitch->PlaneManager = rig->planes->selfRef<ar::ArPlaneManager>();
        cloudSwitch->PointCloudManager = rig->points->selfRef<ar::ArPointCloudManager>();

        marker = world.createObject("PutMarkerParent");
        auto* hitPlane = marker->addComponent<CsARHitPlane>();
        hitPlane->CameraRaycast = ray->selfRef<CsCameraRaycast>();
        // The marker is a child of the object that carries CsARHitPlane; the tests read pose and
        // active flag from that parent.
        hitPlane->PutMarker = world.createObject("PutMarker", marker)->selfRef();
        info = world.createObject("CanvasInfomation");

        root = world.createObject("RootPelmoraWorld");
        item = world.createObject("ItemBox", root);
        item->setTag("ModelRoot");
        item->transform().setLocalPosition({0.3f, 0, 0.2f});
        itemInfo = item->addComponent<CsItemInfo>();
        itemInfo->ModelType = CsItemInfo::ITEM_BOX;
        // Starts at a different size from the SIZE1 expected in the first test, so that the check
        // there shows a real change.
        itemInfo->SetModelSizeTypeNow(CsItemInfo::SIZEMYBOX);
        put = root->addComponent<CsInitPut>();
        put->CameraRaycast = ray->selfRef<CsCameraRaycast>();
        put->PointCloudSwitch = cloudSwitch->selfRef<CsARPointCloudSwitch>();
        put->PutMarkerParent = marker->selfRef();
        put->CanvasInfomation = info->selfRef();
        put->ObjSystem = {item->selfRef()};
    }

    // Press and release get a frame each, so two frames have passed when this returns. With
    // `cancel` the touch ends without a release.
    void tap(bool cancel = false) {
        auto& input = world.service<input::Input>();
        input.pointerDown(1, {360, 640});
        world.runFrame(world.frameStep());
        if (cancel) {
            input.pointerCancel(1);
        } else {
            input.pointerUp(1, {360, 640});
        }
        world.runFrame(world.frameStep());
    }

    // Looks at the floor from standing height, turned `yaw`, until a plane is under the ray.
    void findFloor(float yaw) {
        // Positive pitch looks down: from 1.4 m at 55 degrees the line of sight meets the floor
        // about 1.4 / tan 55 = 0.98 m ahead.
        look({0, 1.4f, 0}, 55, yaw);
        run(3);
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_TRUE(ray->isAllHitARKitPlane());
    }

    CsCameraRaycast* ray = nullptr;
    CsARPointCloudSwitch* cloudSwitch = nullptr;
    Object* marker = nullptr;
    Object* info = nullptr;
    Object* root = nullptr;
    Object* item = nullptr;
    CsItemInfo* itemInfo = nullptr;
    CsInitPut* put = nullptr;
};

TEST_F(InitPutTest, TapOnAFoundPlaneAnchorsTheWorldAndItGrowsInOneSecond) {
    look({0, 1.4f, 0}, -20);  // at the wall's top and the ceiling: no plane
    run(0.5f);
    // While placing, the root stays at scale zero, so its items exist without being visible. They
    // already count as put, before there is an anchor.
    expectNear(root->transform().localScale(), Vec3(0));
    EXPECT_TRUE(itemInfo->FirstPut());
    EXPECT_EQ(itemInfo->GetModelSizeTypeNow(), CsItemInfo::SIZE1);
    EXPECT_FALSE(marker->activeSelf());
    EXPECT_TRUE(info->activeSelf());
    EXPECT_TRUE(rig->points->enabled());

    findFloor(40);
    EXPECT_TRUE(marker->activeSelf());
    // Read before the tap, because the marker is switched off once the world is anchored.
    const Vec3 markerAt = marker->transform().position();
    EXPECT_NEAR(markerAt.y, 0, 1e-3) << "on the floor";
    // The marker's forward axis follows the floor's normal, while the root takes over the camera's
    // heading: yaw 40 here gives a root turned by 40.
    expectNear(marker->transform().forward(), axis::up, 0.02f);

    tap();
    EXPECT_EQ(put->mProgress, CsInitPut::PLACING) << "finishes one frame later";
    // The third frame counted from the press: the tap used up two, and the switch to GROWING shows
    // in this one.
    world.runFrame(world.frameStep());
    EXPECT_EQ(put->mProgress, CsInitPut::GROWING);
    expectNear(root->transform().position(), markerAt, 0.01f);
    EXPECT_NEAR(root->transform().eulerAngles().y, 40, 0.1f);
    EXPECT_FALSE(marker->activeSelf());
    EXPECT_FALSE(info->activeSelf());
    EXPECT_FALSE(rig->points->enabled());
    EXPECT_FALSE(rig->planes->enabled());

    // Growth takes one second, so half a second gives a scale near 0.5; the window of 0.4 to 0.6
    // allows for frame steps yet rules out a jump to full size. The second run brings the total to
    // 1.05 s, just past the end.
    run(0.5f);
    const float half = root->transform().localScale().x;
    EXPECT_GT(half, 0.4f);
    EXPECT_LT(half, 0.6f);
    EXPECT_FALSE(put->IsProgressEnd());
    run(0.55f);
    EXPECT_TRUE(put->IsProgressEnd());
    expectNear(root->transform().localScale(), Vec3(1));
    // The item's parent had scale zero, which has no inverse; a conversion into its space at that
    // time could have left NaN behind for good.
    EXPECT_FALSE(std::isnan(item->transform().position().x));
}

TEST_F(InitPutTest, NoPlaneOrACancelledTouchAnchorsNothing) {
    look({0, 1.4f, 0}, -20);
    run(0.5f);
    tap();
    run(0.2f);
    EXPECT_EQ(put->mProgress, CsInitPut::PLACING);
    EXPECT_FALSE(marker->activeSelf());
    expectNear(root->transform().localScale(), Vec3(0));

    findFloor(0);
    // The plane is valid this time, so the cancelled touch is the one thing that can hold the
    // placement back.
    tap(true);
    run(0.2f);
    EXPECT_EQ(put->mProgress, CsInitPut::PLACING) << "a cancelled touch is no tap";
    EXPECT_TRUE(marker->activeSelf());
    for (const Vec3& p : {item->transform().position(), root->transform().position()}) {
        EXPECT_FALSE(std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z));
    }
}

TEST_F(InitPutTest, ResetActsOnlyAfterThePlacementAndItemsKeepTheirPlaces) {
    findFloor(0);
    tap();
    run(0.3f);
    // About 0.3 s into the growth. The request is dropped, not queued: the run below still ends in
    // the finished state.
    put->Reset();
    EXPECT_EQ(put->mProgress, CsInitPut::GROWING) << "ignored while growing";
    run(1);
    ASSERT_TRUE(put->IsProgressEnd());
    // Kept to show that neither shrinking the root to zero nor anchoring it elsewhere changes an
    // item's place relative to the root.
    const Vec3 local = item->transform().localPosition();

    put->Reset();
    EXPECT_EQ(put->mProgress, CsInitPut::PLACING);
    expectNear(root->transform().localScale(), Vec3(0));
    EXPECT_TRUE(info->activeSelf());
    EXPECT_TRUE(rig->points->enabled());
    expectNear(item->transform().localPosition(), local);

    findFloor(-30);
    tap();
    run(1.2f);
    EXPECT_TRUE(put->IsProgressEnd());
    // Euler angles are read back in the range from 0 to 360, so a yaw of -30 appears as 330.
    EXPECT_NEAR(root->transform().eulerAngles().y, 330, 0.1f);
    expectNear(item->transform().localPosition(), local);
}

TEST_F(InitPutTest, TheMarkerPrefersAnOrnamentPlateOverAPlane) {
    findFloor(0);
    const Vec3 floorHit = ray->GetAllHitInfoARkitPlane().point;
    // A plate below the floor, farther than the plane on the ray.
    Object* plate = world.createObject("OrnamentPlane");
    plate->transform().setPosition(floorHit + Vec3(0, -0.2f, 0));
    // The plate is 0.01 thick, so its top lies at -0.2 + 0.005 = -0.195, under the limit of -0.15
    // checked below. Its width of 2 keeps it under the slanted ray, which travels about 0.14 m
    // further ahead before reaching it.
    plate->addComponent<physics::BoxCollider>()->setSize({2, 0.01f, 2});
    run(0.5f);
    EXPECT_LT(marker->transform().position().y, -0.15f);
}

TEST_F(InitPutTest, LightFollowsTheEstimateAndKeepsWhatAFrameLacks) {
    Object* sun = world.createObject("Directional Light");
    auto* light = sun->addComponent<render::Light>();
    auto* estimation = sun->addComponent<CsARLightEstimation>();
    struct Case {
        ar::ArLightEstimate estimate;
        float intensity;
        Color colour;
    };
    const Color warm{1, 0.9f, 0.8f, 1};
    const std::vector<Case> cases{
        {{0.7f, 5000.0f, warm}, 1.0f, warm},
        {{0.3f, std::nullopt, std::nullopt}, 0.6f, warm},
        {{std::nullopt, 6500.0f, Color{0.5f, 0.5f, 1, 1}}, 0.6f, Color{0.5f, 0.5f, 1, 1}},
    };
    // The order of the cases matters, since they share one component: the second brings no colour
    // and keeps the first one's, the third brings no brightness and keeps the second one's
    // intensity. The numbers fit twice the brightness, capped at 1: 0.3 gives 0.6, and 0.7 gives
    // 1.0 instead of 1.4.
    for (const Case& c : cases) {
        estimation->FrameChanged({0, c.estimate});
        EXPECT_NEAR(light->intensity(), c.intensity, 1e-5);
        EXPECT_NEAR(light->color().b, c.colour.b, 1e-5);
    }
    // Brightness still comes from the second case, as the third had none, while the temperature is
    // the third's.
    EXPECT_NEAR(*estimation->brightness, 0.3f, 1e-6);
    EXPECT_NEAR(*estimation->colorTemperature, 6500, 1e-3);

    // Through the AR camera's frames: the room's brightness is 0.55 (intensity 1.0 at most).
    light->setIntensity(0.1f);
    // From here estimates arrive with the camera's frames. The intensity was set to 0.1 first, so
    // reaching 1.0 proves that a frame got through.
    estimation->setCameraManager(rig->lens);
    run(0.2f);
    EXPECT_NEAR(light->intensity(), 1.0f, 1e-5);
    estimation->setEnabled(false);
    light->setIntensity(0.1f);
    run(0.2f);
    EXPECT_NEAR(light->intensity(), 0.1f, 1e-5) << "no frames while disabled";
}

TEST_F(InitPutTest, PlaneLookSwitchesOutlinesAndCyclesMaterials) {
    findFloor(0);
    auto* planeSwitch = rig->originObject->addComponent<CsARPlaneSwitch>();
    planeSwitch->PlaneManager = rig->planes->selfRef<ar::ArPlaneManager>();
    ar::ArPlane* floor = planeOn("Floor");
    ASSERT_NE(floor, nullptr);
    auto* line = floor->object().addComponent<render::LineRenderer>();
    line->setSharedMaterial(render::Material::create("Unlit", "outline"));
    auto* mesh = floor->object().addComponent<render::MeshRenderer>();
    // Hiding the outline shows as alpha 0 in the material's colour, and showing it again as alpha
    // 1.
    planeSwitch->Line(false);
    EXPECT_EQ(line->material()->getColor("_Color").a, 0);
    planeSwitch->Line(true);
    EXPECT_EQ(line->material()->getColor("_Color").a, 1);

    for (const char* name : {"m0", "m1", "m2"}) {
        planeSwitch->matPlane.push_back({{}, render::Material::create("Unlit", name)});
    }
    std::vector<std::string> seen;
    // Four steps over three materials make the wrap visible. The first step already leads to m1,
    // so the list's first entry turns up only after m2.
    for (int i = 0; i < 4; ++i) {
        planeSwitch->NextPlanesmateria();
        seen.push_back(mesh->sharedMaterial()->name());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"m1", "m2", "m0", "m1"}));
}

TEST_F(InitPutTest, AFigureBoxPlacedByTheSceneCountsAsPutDownAndOpensAtATap) {
    auto* opener = world.createObject("PelmoraBox")->addComponent<CsPelmoraBox>();
    // Returns the tagged collider child, not the box, because OpenBox is given the object that was
    // touched; the item info sits on its parent.
    const auto makeBox = [this](const char* name, bool fixed) {
        Object* box = world.createObject(name);
        box->setTag("ModelRoot");
        box->addComponent<CsItemInfo>()->ModelType = CsItemInfo::FIGURE_BOX;
        box->addComponent<CsModelInfo>();
        if (fixed) {
            box->addComponent<CsInitFigureBoxFixPut>();
        }
        Object* collider = world.createObject("BoxCollider", box);
        collider->setTag(std::string(CsPelmoraBox::cTagPelmoraBox));
        return collider;
    };
    Object* fixedBox = makeBox("FigureBox", true);
    Object* looseBox = makeBox("Loose", false);
    auto* fixedInfo = fixedBox->parent()->getComponent<CsItemInfo>();
    EXPECT_FALSE(fixedInfo->FirstPut());
    EXPECT_FALSE(opener->OpenBox(fixedBox)) << "before its first frame it is still in its box";
    run(0.1f);
    EXPECT_TRUE(fixedInfo->FirstPut());
    EXPECT_TRUE(opener->OpenBox(fixedBox)) << "the scene's box opens without being put down";
    // This box has lived through the same frames as the other, so it is CsInitFigureBoxFixPut and
    // not elapsed time that makes a box count as put down.
    EXPECT_FALSE(opener->OpenBox(looseBox)) << "a box never put down does not open";
}

}  // namespace
}  // namespace pel::app
