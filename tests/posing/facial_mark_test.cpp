#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/posing/cs_blend_shape_update_together.h"
#include "app/posing/cs_faicial_blend_shape_control.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/render/mesh.h"
#include "engine/render/renderers.h"
#include "tests/posing/posing_fixture.h"
#include "tests/support/log_capture.h"

// A facial mark on a face of its own: what it offers, how touches on the screen's halves step
// its shape and its weight, and the copies to its target renderers.
namespace pel::app {
namespace {

std::shared_ptr<render::Mesh> meshWithShapes(int count) {
    auto mesh = std::make_shared<render::Mesh>(render::makeQuad());
    for (int i = 0; i < count; ++i) {
        mesh->blendShapes.push_back({"S" + std::to_string(i),
                                     std::vector<Vec3>(mesh->vertexCount(), Vec3(0, 0.01f, 0)),
                                     {}});
    }
    return mesh;
}

// A face of `shapes` blend shapes, a target renderer of `targetShapes`, and a mark two levels
// below its guide root offering the shapes `offered`.
struct MarkRig {
    explicit MarkRig(int shapes, const std::vector<int>& offered, int targetShapes = -1,
                     int flags = -1) {
        testing::registerOnce();
        face = world.createObject("Face")->addComponent<render::SkinnedMeshRenderer>();
        face->setMesh(meshWithShapes(shapes));
        outline = world.createObject("Outline")->addComponent<render::SkinnedMeshRenderer>();
        outline->setMesh(meshWithShapes(targetShapes < 0 ? shapes : targetShapes));
        root = world.createObject("GuideRoot");
        Object* holder = world.createObject("Holder", root);
        Object* markObject = world.createObject("MarkMouth", holder);
        markObject->setActive(false);
        mark = markObject->addComponent<CsFaicialBlendShapeControl>();
        mark->SMRendererMain = face;
        mark->SMRendererTarget = {outline->selfRef<render::SkinnedMeshRenderer>()};
        mark->UseShape.assign(static_cast<std::size_t>(flags < 0 ? shapes : flags), false);
        for (int shape : offered) {
            mark->UseShape[static_cast<std::size_t>(shape)] = true;
        }
        markObject->setActive(true);
    }

    input::Input& input() { return world.service<input::Input>(); }
    Vec2 right() { return {input().screenSize().x * 0.8f, input().screenSize().y * 0.5f}; }
    Vec2 left() { return {input().screenSize().x * 0.2f, input().screenSize().y * 0.5f}; }
    // One frame, then the editing step the editor would run in it.
    void index() {
        world.runFrames(1);
        mark->AddBlendShapeIndex();
    }
    void value() {
        world.runFrames(1);
        mark->AddBlendShapeValue();
    }
    void tapIndex(Vec2 at) {
        input().pointerDown(0, at);
        index();
        input().pointerUp(0, at);
        index();
    }
    // The shape at 100 (−1 for none), checking that no other offered shape is set.
    int shown() const {
        int at100 = -1;
        for (int shape = 0; shape < face->blendShapeCount(); ++shape) {
            const float w = face->blendShapeWeight(shape);
            EXPECT_TRUE(w == 0 || w == 100) << "shape " << shape << " at " << w;
            EXPECT_EQ(outline->blendShapeWeight(shape), w) << "the target follows shape " << shape;
            if (w == 100) {
                EXPECT_EQ(at100, -1) << "two shapes at once";
                at100 = shape;
            }
        }
        return at100;
    }

    World world;
    render::SkinnedMeshRenderer* face = nullptr;
    render::SkinnedMeshRenderer* outline = nullptr;
    Object* root = nullptr;
    CsFaicialBlendShapeControl* mark = nullptr;
};

TEST(FacialMark, TheFirstOfferedShapeStandsTwiceNeutralFirst) {
    MarkRig rig(10, {3, 5, 9});
    EXPECT_EQ(rig.mark->GetUseBSList(), (std::vector<int>{3, 3, 5, 9}));
    EXPECT_EQ(rig.mark->GetBlendShapeIndexMax(), 4);
    EXPECT_EQ(rig.mark->GetBlendShapeIndexNow(), 0);
    EXPECT_EQ(rig.mark->GetGuideRoot(), rig.root);
}

// Right taps step through the offered shapes and wrap to neutral; a left tap at neutral wraps
// to the last one, and a held left finger steps down and stays at neutral.
TEST(FacialMark, TapsWrapAtTheEndsAndAHeldFingerStops) {
    MarkRig rig(10, {3, 5, 9});
    std::vector<int> shown;
    for (int tap = 0; tap < 4; ++tap) {
        rig.tapIndex(rig.right());
        shown.push_back(rig.shown());
    }
    EXPECT_EQ(shown, (std::vector<int>{3, 5, 9, -1}));
    EXPECT_EQ(rig.mark->GetBlendShapeIndexNow(), 0);
    EXPECT_EQ(rig.mark->GetBlendShapeValueNow(), 0);
    rig.input().pointerDown(0, rig.left());
    rig.index();
    EXPECT_EQ(rig.shown(), 9);
    EXPECT_EQ(rig.mark->GetBlendShapeValueNow(), 100);
    std::vector<int> held;
    for (int frame = 0; frame < 2 * 64; ++frame) {
        rig.index();
        if (held.empty() || held.back() != rig.mark->GetBlendShapeIndexNow()) {
            held.push_back(rig.mark->GetBlendShapeIndexNow());
        }
    }
    EXPECT_EQ(held, (std::vector<int>{3, 2, 1, 0})) << "9, then 5, 3 and neutral, kept there";
    EXPECT_EQ(rig.shown(), -1);
}

// Held on the value: one step at once, none for 0.5 s, then one every 0.2 s for a second,
// then one a frame up to 100, where a fresh tap wraps to 0.
TEST(FacialMark, AHeldFingerRepeatsSlowlyThenEveryFrameUpToTheTop) {
    MarkRig rig(4, {1});
    rig.tapIndex(rig.right());
    ASSERT_EQ(rig.shown(), 1);
    // Set from elsewhere (a pose load): the steps go on from what the face shows.
    rig.face->setBlendShapeWeight(1, 0);
    std::vector<float> steps;  // seconds after the press of each step
    rig.input().pointerDown(0, rig.right());
    float previous = rig.face->blendShapeWeight(1);
    for (int frame = 0; frame < 5 * 64 && rig.face->blendShapeWeight(1) < 100; ++frame) {
        rig.value();
        const float now = rig.face->blendShapeWeight(1);
        if (now != previous) {
            EXPECT_EQ(now - previous, 1);
            steps.push_back(static_cast<float>(frame) / 64);
            previous = now;
        }
    }
    ASSERT_GE(steps.size(), 8u);
    EXPECT_EQ(steps[0], 0);
    EXPECT_EQ(steps[1], 0.5f);
    // 0.2 s apart, on the frame clock.
    for (std::size_t i = 2; i < 6; ++i) {
        EXPECT_NEAR(steps[i] - steps[i - 1], 0.2f, 1.0f / 64) << i;
    }
    // From 1.5 s on, one a frame.
    const auto fast = std::find_if(steps.begin(), steps.end(), [](float t) { return t > 1.55f; });
    ASSERT_NE(fast, steps.end());
    EXPECT_FLOAT_EQ(*(fast + 1) - *fast, 1.0f / 64);
    EXPECT_EQ(rig.mark->GetBlendShapeValueNow(), 100);
    rig.value();
    EXPECT_EQ(rig.mark->GetBlendShapeValueNow(), 100) << "held, it stays at the top";
    rig.input().pointerUp(0, rig.right());
    rig.value();
    rig.input().pointerDown(0, rig.right());
    rig.value();
    EXPECT_EQ(rig.mark->GetBlendShapeValueNow(), 0) << "a fresh tap at the top wraps";
    EXPECT_EQ(rig.outline->blendShapeWeight(1), 0);
}

TEST(FacialMark, AFingerOnEachHalfChangesNothingAndRestartsTheRepeat) {
    MarkRig rig(4, {1, 2, 3});
    rig.input().pointerDown(0, rig.right());
    rig.index();
    ASSERT_EQ(rig.mark->GetBlendShapeIndexNow(), 1);
    // The left finger's arrival is a left tap; from then on both are held.
    rig.input().pointerDown(1, rig.left());
    rig.index();
    ASSERT_EQ(rig.mark->GetBlendShapeIndexNow(), 0);
    for (int frame = 0; frame < 64; ++frame) {
        rig.index();
    }
    EXPECT_EQ(rig.mark->GetBlendShapeIndexNow(), 0);
    rig.input().pointerUp(1, rig.left());
    rig.index();
    // The right finger alone again waits its half second before repeating.
    for (int frame = 0; frame < 30; ++frame) {
        rig.index();
    }
    EXPECT_EQ(rig.mark->GetBlendShapeIndexNow(), 0);
    for (int frame = 0; frame < 4; ++frame) {
        rig.index();
    }
    EXPECT_EQ(rig.mark->GetBlendShapeIndexNow(), 1);
}

// What content gets wrong offers nothing, says so, and editing it changes no weight.
TEST(FacialMark, ABrokenMarkOffersNothingAndSaysWhy) {
    struct Case {
        int flags;
        std::vector<int> offered;
        const char* logged;
    };
    const Case cases[] = {
        {3, {1}, "CsBlendSPManager Input Error : MarkMouth"},
        {5, {}, "\"MarkMouth\": the mark offers no blend shape"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        pel::testing::LogCapture log;
        MarkRig rig(5, c.offered, -1, c.flags);
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_TRUE(rig.mark->GetUseBSList().empty());
        rig.tapIndex(rig.right());
        rig.input().pointerDown(0, rig.right());
        rig.value();
        EXPECT_EQ(rig.shown(), -1);
        EXPECT_FALSE(rig.mark->SetBlendShapeIndexNow(0));
    }
}

// A target with fewer shapes gets the ones it has; the mark says so once.
TEST(FacialMark, ATargetWithOtherShapesGetsOnlyThoseItHas) {
    pel::testing::LogCapture log;
    MarkRig rig(6, {4, 5}, 3);
    EXPECT_TRUE(log.contains("target \"Outline\" has 3 blend shapes, the main renderer 6"));
    rig.face->setBlendShapeWeight(1, 40);
    rig.face->setBlendShapeWeight(5, 70);
    rig.mark->CopyTargetAll();
    EXPECT_EQ(rig.outline->blendShapeWeight(1), 40);
    EXPECT_EQ(rig.outline->blendShapeWeight(5), 0);
}

// A mirrored renderer copies the used entries, bounded by both meshes' shapes.
TEST(BlendShapeUpdateTogether, MirrorsUsedEntriesWithinBothMeshes) {
    testing::registerOnce();
    pel::testing::LogCapture log;
    World world;
    auto* source = world.createObject("Face")->addComponent<render::SkinnedMeshRenderer>();
    source->setMesh(meshWithShapes(3));
    Object* mirrorObject = world.createObject("FaceMirror");
    mirrorObject->setActive(false);
    auto* mirror = mirrorObject->addComponent<render::SkinnedMeshRenderer>();
    mirror->setMesh(meshWithShapes(4));
    auto* together = mirrorObject->addComponent<CsBlendShapeUpdateTogether>();
    together->m_srcSMesh = source;
    // Five entries for four shapes; entry 1 reads a shape past the source's three.
    together->m_updateShapeData = {{true, 2}, {true, 3}, {false, 0}, {true, 0}, {true, 1}};
    mirrorObject->setActive(true);
    EXPECT_TRUE(log.contains("CsBlendShapeUpdateTogether on \"FaceMirror\": 5 entries for 4"));
    source->setBlendShapeWeight(0, 10);
    source->setBlendShapeWeight(1, 20);
    source->setBlendShapeWeight(2, 30);
    mirror->setBlendShapeWeight(2, 55);
    world.runFrames(1);
    EXPECT_EQ(mirror->blendShapeWeights(), (std::vector<float>{30, 0, 55, 10}));
}

}  // namespace
}  // namespace pel::app
