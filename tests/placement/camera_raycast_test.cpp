/*
 * Checks the camera ray's hit list and the queries on it against walls placed at known distances
 * along the ray. Each test places its walls, runs a frame so that the ray is cast again, and then
 * reads the queries, so a change of wall, layer or held item shows up after the next frame.
 * hitNames turns the list into names, which lets order and content be compared in one step.
 */
#include <cmath>
#include <string>
#include <vector>

#include "engine/render/renderers.h"
#include "engine/ui/graphic.h"
#include "tests/placement/placement_fixture.h"

namespace pel::app::testing {
namespace {

std::vector<std::string> hitNames(const CsCameraRaycast& ray) {
    std::vector<std::string> names;
    for (const auto& hit : ray.GetAllHit()) {
        names.push_back(hit.object()->name());
    }
    return names;
}

TEST_F(RayTest, HitsComeNearestFirstAndTiesKeepOneOrderEveryFrame) {
    // TieB is made before TieA although it stands 0.4 mm farther away, so an order that merely
    // followed creation would fail here.
    wall("Far", 3.0f);
    // Within the same millimetre: equal for the sort, so the physics order (the nearer first)
    // decides, the same in every frame.
    wall("TieB", 2.0004f);
    wall("TieA", 2.0f);
    wall("Near", 1.0f);
    for (int i = 0; i < 5; ++i) {
        frame();
        EXPECT_EQ(hitNames(*ray), (std::vector<std::string>{"Near", "TieA", "TieB", "Far"}));
    }
    EXPECT_EQ(CsCameraRaycast::SortKey(ray->GetAllHit()[1]),
              CsCameraRaycast::SortKey(ray->GetAllHit()[2]));
    EXPECT_TRUE(ray->isHitFlg());
    // A hit lies 0.01 nearer than the distance given to its wall: 1.0 gives 0.99 here, and 0.5
    // gives 0.49 in the plane test.
    EXPECT_NEAR(ray->GetNearHitInfo().distance, 0.99f, 1e-4);
}

TEST_F(RayTest, PlanesAndColourVolumesDoNotHideWhatIsBehind) {
    wall("Plane", 0.5f, nullptr, "ARPlane");
    wall("Give", 0.7f, nullptr, "WorldColorGive");
    wall("OrnamentPlane", 0.9f);
    Object* box = wall("FigureBox", 1.5f, nullptr, "PelmoraBox");
    wall("Floor", 4.0f, nullptr, "ARPlane");
    frame();
    // Three nearer walls are passed over, two of them by tag and OrnamentPlane by name, which
    // leaves the box at 1.5.
    EXPECT_EQ(ray->GetNearHitObject(), box);
    EXPECT_TRUE(ray->isAllHitARKitPlane());
    EXPECT_EQ(ray->GetAllHitObjectARKitPlane()->name(), "Plane");
    EXPECT_NEAR(ray->GetAllHitInfoARkitPlane().distance, 0.49f, 1e-4);
    EXPECT_EQ(ray->GetAllHitObjectTag("PelmoraBox"), box);
    EXPECT_EQ(ray->GetAllHitObjectContains("igureB"), box);
    // OrnamentPlane contains "Pla" as well, but Plane at 0.5 is nearer than 0.9. This search also
    // finds planes that GetNearHitObject skips.
    EXPECT_EQ(ray->GetNearHitObjectContains("Pla"), ray->GetAllHitObject("Plane"));
}

TEST_F(RayTest, DisplayNetPutAreaSeenThroughPlanesButNotThroughOtherObjects) {
    wall("Plane", 0.5f, nullptr, "ARPlane");
    wall("WireNetPutCollider", 1.0f);
    frame();
    EXPECT_EQ(ray->GetNearHitInfoWireNetPutCollider().object()->name(), "WireNetPutCollider");
    // An ordinary object at 0.8 has to block the net collider, which the plane at 0.5 did not,
    // until it is destroyed and another frame has run.
    Object* blocker = wall("Ornament", 0.8f);
    frame();
    EXPECT_EQ(ray->GetNearHitInfoWireNetPutCollider().object(), nullptr);
    blocker->destroy();
    frame();
    EXPECT_NE(ray->GetNearHitInfoWireNetPutCollider().object(), nullptr);
}

TEST_F(RayTest, DebugAidsShowTheRayAndTheNamesOfItsHits) {
    wall("Near", 1.0f);
    wall("Far", 2.0f);
    ray->ShowDebugRay = true;
    ray->ShowHitObjName = true;
    auto* text = world.createObject("DebugTxtHitAll")->addComponent<ui::Text>();
    ray->DebugTxtHitAll = text->selfRef<ui::Text>();
    frame();
    EXPECT_EQ(text->text(), "aHit\nNear\nFar\n");
    Object* line = ray->object().findChild("DebugRay");
    ASSERT_NE(line, nullptr);
    const auto& points = line->getComponent<render::LineRenderer>()->positions();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_NEAR(points[1].z - points[0].z, 100, 1e-3);
    EXPECT_EQ(hitNames(*ray), (std::vector<std::string>{"Near", "Far"})) << "the line is no hit";
}

TEST_F(RayTest, WithCastingOffEveryQueryReportsNothing) {
    wall("OrnamentPlane", 1.0f);
    wall("Plane", 2.0f, nullptr, "ARPlane");
    frame();
    // Without this check the expectations below would also pass on a ray that had hit nothing from
    // the start.
    ASSERT_TRUE(ray->isHitFlg());
    ray->SetRayActiveFlg(false);
    frame();
    EXPECT_FALSE(ray->isHitFlg());
    EXPECT_FALSE(ray->IsControlOK());
    EXPECT_TRUE(ray->GetAllHit().empty());
    EXPECT_EQ(ray->GetNearHitObject(), nullptr);
    EXPECT_EQ(ray->GetNearHitInfo().object(), nullptr);
    EXPECT_FALSE(ray->isAllHitOrnamentPlane());
    EXPECT_FALSE(ray->isAllHitARKitPlane());
    EXPECT_EQ(ray->GetHitObjectItemModel(), nullptr);
    // The queries have to respect the active flag themselves, because the list of the last cast is
    // kept rather than emptied.
    EXPECT_FALSE(ray->mAllHitsInfo.empty()) << "the old list stays";
    ray->SetRayActiveFlg(true);
    frame();
    EXPECT_TRUE(ray->isAllHitOrnamentPlane());
}

TEST_F(RayTest, TheCarriedItemAndWhatIsFittedOnItAreNotOnTheRay) {
    Object* item = wall("Figure", 0.1f, nullptr, "ModelRoot");
    wall("Sword", 0.05f, item);  // fitted onto the figure
    Object* table = wall("Table", 2.0f);
    frame();
    // With nothing held the sword at 0.05 is an ordinary nearest hit. Once its parent is the held
    // root, parent and child both drop out.
    EXPECT_EQ(ray->GetNearHitObject()->name(), "Sword");
    held->kind = CsItemInfo::FIGURE;
    held->root = item->selfRef();
    frame();
    EXPECT_EQ(hitNames(*ray), std::vector<std::string>{"Table"});
    EXPECT_EQ(ray->GetNearHitObject(), table);
}

TEST_F(RayTest, CatchQueryFindsItemModelsBehindOtherObjects) {
    const int modelLayer = *layers::fromName("LayerMaskModel");
    EXPECT_EQ(modelLayer, 8);
    wall("Wall", 0.5f);
    Object* root = world.createObject("Item_00000101_00");
    root->setTag("ModelRoot");
    Object* model = wall("Body", 1.5f, root);
    frame();
    EXPECT_EQ(ray->GetHitObjectItemModel(), nullptr) << "not on the model layer yet";
    model->setLayer(modelLayer);
    frame();
    // The collider that is hit belongs to Body, but the query gives its parent, which carries the
    // ModelRoot tag. The wall in front does not hide it.
    EXPECT_EQ(ray->GetHitObjectItemModel(), root);
    EXPECT_EQ(ray->GetNearHitObject()->name(), "Wall");
}

TEST_F(RayTest, AWorldRootShrunkToNothingGivesNoBrokenHits) {
    Object* worldRoot = world.createObject("RootPelmoraWorld");
    wall("Box", 1.0f, worldRoot, "PelmoraBox");
    wall("Floor", 3.0f, nullptr, "ARPlane");
    // A zero scale on the parent leaves the box without size, and dividing by that scale would
    // give NaN or infinity.
    worldRoot->transform().setLocalScale(Vec3(0));
    frame();
    for (const auto& hit : ray->GetAllHit()) {
        EXPECT_TRUE(std::isfinite(hit.point.x) && std::isfinite(hit.point.y) &&
                    std::isfinite(hit.point.z) && std::isfinite(hit.distance))
            << hit.object()->name();
        EXPECT_TRUE(std::isfinite(hit.normal.x) && std::isfinite(hit.normal.y) &&
                    std::isfinite(hit.normal.z));
    }
    // The loop above also passes on an empty list, so this shows that the floor was still hit.
    EXPECT_EQ(hitNames(*ray), std::vector<std::string>{"Floor"});
}

}  // namespace
}  // namespace pel::app::testing
