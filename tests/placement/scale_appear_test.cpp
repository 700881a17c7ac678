#include <cmath>

#include <gtest/gtest.h>

#include "app/items/cs_item_info.h"
#include "app/items/register.h"
#include "app/placement/cs_mode_anime_manager.h"
#include "app/placement/cs_mode_figure_control.h"
#include "app/placement/register.h"
#include "app/ui/brel_math.h"
#include "app/voice/cs_se_manager_system.h"
#include "app/voice/register.h"
#include "engine/core/object_format.h"
#include "engine/core/world.h"

namespace pel::testing {

using namespace pel::app;
namespace {

using Scale = CsModeFigureControlScaSize;
using eSESYS = CsSEData_System::eSESYS;

// An item in its box slot with the scale component its creator attaches, and the scene's
// sound-effect player.
struct ScaleScene {
    explicit ScaleScene(float step = 1.0f / 64, float sizeBase = 1.4f) {
        registerItemComponents();
        registerPlacementComponents();
        registerVoiceComponents();
        world.setFrameStep(step);
        se = world.createObject("SEManager")->addComponent<CsSEManager_System>();
        parent = world.createObject("Slot");
        item = world.createObject("Item", parent);
        item->setTag("ModelRoot");
        // Content sets the base size before the record is created.
        item->setActive(false);
        info = item->addComponent<CsItemInfo>();
        info->SizeBase = sizeBase;
        item->setActive(true);
        scale = item->addComponent<Scale>();
        scale->SetSize1(info->gSize1());
        scale->SetSize4(info->gSize4());
        scale->SetSize7(info->gSize7());
        scale->SetSize12(info->gSize12());
        scale->SetSize60(info->gSize60());
        scale->SetSize144(info->gSize144());
        scale->SetSEManager_System(se);
        item->transform().setLocalScale(info->gSizeMyBox());
        world.runFrames(1);
    }
    Vec3 local() const { return item->transform().localScale(); }
    // The sound the player started last.
    const AudioClip* sound() const { return se->mAudioSource->clip().get(); }
    const AudioClip* clip(eSESYS id) const {
        return se->mAudioClipBuff[static_cast<std::size_t>(id)].get();
    }
    // Frames until the animation ends (at most `limit`).
    int runToEnd(int limit = 1000) {
        int frames = 0;
        while (scale->isScaling() && frames < limit) {
            world.runFrames(1);
            ++frames;
        }
        return frames;
    }

    World world;
    CsSEManager_System* se;
    Object* parent;
    Object* item;
    CsItemInfo* info;
    Scale* scale;
};

TEST(CsModeFigureControlScaSize, OneToSevenInOneSecondWithItsSound) {
    ScaleScene scene;
    EXPECT_TRUE(scene.scale->isSizeMYBOX());
    scene.scale->useSize1();
    ASSERT_TRUE(scene.world.runUntil([&] { return !scene.scale->isScaling(); }, 2));
    EXPECT_EQ(scene.local(), Vec3(1.4f));
    scene.world.runFrames(30);

    scene.scale->useSize7();
    EXPECT_TRUE(scene.scale->isSize7());
    EXPECT_EQ(scene.info->GetModelSizeTypeNow(), CsItemInfo::SIZE7) << "follows at once";
    EXPECT_EQ(scene.sound(), scene.clip(eSESYS::SCALEUP00));
    EXPECT_TRUE(scene.se->isPlaying());
    const Vec3 start = scene.local();
    const Vec3 end(0.2f);
    float last = start.x;
    for (int frame = 1; frame <= 63; ++frame) {
        scene.world.runFrames(1);
        const float t = static_cast<float>(frame) / 64;
        EXPECT_NEAR(scene.local().x, glm::mix(start.x, end.x, smooth(t)), 1e-5f) << frame;
        EXPECT_LT(scene.local().x, last);
        last = scene.local().x;
    }
    EXPECT_TRUE(scene.scale->isScaling());
    scene.world.runFrames(1);
    EXPECT_FALSE(scene.scale->isScaling());
    EXPECT_EQ(scene.local(), end) << "after exactly one second";
}

TEST(CsModeFigureControlScaSize, SoundsFollowWhereTheItemComesFrom) {
    struct Case {
        void (Scale::*first)();  // null: from the box scale
        void (Scale::*then)();
        eSESYS sound;
    };
    const Case cases[] = {
        {nullptr, &Scale::useSize7, eSESYS::SCALEUP00},
        {nullptr, &Scale::useSize12, eSESYS::SCALEUP00},
        {nullptr, &Scale::useSize144, eSESYS::SCALEUP00},
        {&Scale::useSize1, &Scale::useSize12, eSESYS::SCALEDOWN00},
        {&Scale::useSize1, &Scale::useSize4, eSESYS::SCALEUP00},
        {&Scale::useSize144, &Scale::useSize60, eSESYS::SCALEDOWN00},
        {&Scale::useSize144, &Scale::useSize1, eSESYS::SCALEUP00},
    };
    for (const Case& c : cases) {
        ScaleScene scene;
        if (c.first != nullptr) {
            (scene.scale->*c.first)();
            scene.runToEnd();
            scene.world.runSeconds(1);
        }
        (scene.scale->*c.then)();
        EXPECT_EQ(scene.sound(), scene.clip(c.sound));
    }
}

TEST(CsModeFigureControlScaSize, TheSameScaleTwiceDoesNothingAndResetIsImmediate) {
    ScaleScene scene;
    scene.scale->useSize60();
    scene.world.runFrames(10);
    const Vec3 mid = scene.local();
    scene.se->Stop();
    scene.scale->useSize60();
    EXPECT_FALSE(scene.se->isPlaying()) << "no second sound";
    scene.world.runFrames(1);
    EXPECT_NEAR(scene.local().x, glm::mix(0.1f, 1.4f / 60, smooth(11.0f / 64)), 1e-6f)
        << "the running animation goes on";
    EXPECT_NE(scene.local(), mid);

    // Reset mid-animation: at once, silent, the item's type untouched, nothing runs on.
    scene.info->SetModelSizeTypeNow(CsItemInfo::SIZEPLAYERHOLD);
    scene.scale->ResetSize4();
    EXPECT_EQ(scene.local(), Vec3(0.35f));
    EXPECT_TRUE(scene.scale->isSize4());
    EXPECT_EQ(scene.info->GetModelSizeTypeNow(), CsItemInfo::SIZEPLAYERHOLD);
    scene.world.runFrames(80);
    EXPECT_EQ(scene.local(), Vec3(0.35f));
}

TEST(CsModeFigureControlScaSize, ALaterRequestTakesOverWithoutAJump) {
    for (float step : {1.0f / 64, 1.0f / 60, 0.07f, 0.3f}) {
        SCOPED_TRACE(step);
        ScaleScene scene(step);
        scene.scale->useSize1();
        scene.world.runFrames(3);
        const Vec3 reached = scene.local();
        scene.scale->useSize144();
        EXPECT_EQ(scene.local(), reached) << "starts where the first one got to";
        scene.world.runFrames(1);
        EXPECT_LT(scene.local().x, reached.x) << "and heads for the new scale at once";
        const int frames = scene.runToEnd();
        EXPECT_EQ(scene.local(), Vec3(1.4f / 144));
        // One second of frames, give or take the rounding of summed frame times.
        EXPECT_NEAR(static_cast<float>(frames + 1) * step, 1.0f, step + 1e-4f);
        EXPECT_TRUE(scene.scale->isSize144());
        EXPECT_EQ(scene.info->GetModelSizeTypeNow(), CsItemInfo::SIZE144);
        scene.world.runFrames(20);
        EXPECT_EQ(scene.local(), Vec3(1.4f / 144)) << "the first request left nothing running";
    }
}

TEST(CsModeFigureControlScaSize, TheEndScaleIsConvertedThroughTheParent) {
    ScaleScene scene;
    // On a plate of a figure at 1/7: the parent is scaled down.
    scene.parent->transform().setLocalScale(Vec3(0.2f));
    scene.scale->useSize1();
    scene.runToEnd();
    EXPECT_NEAR(scene.item->transform().lossyScale().x, 1.4f, 1e-5f);
    EXPECT_NEAR(scene.local().x, 7.0f, 1e-4f);
    EXPECT_EQ(scene.world.findObject("TargetObj"), nullptr) << "the conversion object is gone";
}

// Stands in for the catch controller: while the item is held it sets the hold scale every frame.
class Hand : public Component {
public:
    void onUpdate() override {
        if (item != nullptr && item->getComponent<CsItemInfo>()->PlayerCatch()) {
            item->transform().setLocalScale(Vec3(0.15f));
        }
    }
    Object* item = nullptr;
};

TEST(CsModeFigureControlScaSize, AHeldItemChangesScaleOnceLetGoWithoutJitter) {
    ScaleScene scene;
    Object* camera = scene.world.createObject("Camera");
    camera->addComponent<Hand>()->item = scene.item;
    scene.scale->useSize1();
    scene.world.runFrames(10);
    // Caught half-way: the hand owns the scale, and a later request while held wins.
    scene.info->SetPlayerCatch(true);
    scene.item->setParent(camera, true);
    scene.world.runFrames(5);
    scene.se->Stop();
    scene.scale->useSize144();
    EXPECT_EQ(scene.sound(), scene.clip(eSESYS::SCALEDOWN00));
    EXPECT_EQ(scene.info->GetModelSizeTypeNow(), CsItemInfo::SIZE144);
    for (int frame = 0; frame < 90; ++frame) {
        scene.world.runFrames(1);
        ASSERT_EQ(scene.local(), Vec3(0.15f)) << "steady in the hand, frame " << frame;
    }
    EXPECT_TRUE(scene.scale->isScaling());
    // Put down on a half-scale plate: the change runs from the hand scale to 1/144 there.
    Object* plate = scene.world.createObject("Plate");
    plate->transform().setLocalScale(Vec3(0.5f));
    scene.item->setParent(plate, true);
    scene.info->SetPlayerCatch(false);
    float last = scene.local().x;
    const int frames = scene.runToEnd();
    // One second, after the frame that notices the release.
    EXPECT_EQ(frames, 65);
    EXPECT_LT(scene.local().x, last);
    EXPECT_NEAR(scene.item->transform().lossyScale().x, 1.4f / 144, 1e-6f);
    EXPECT_TRUE(scene.scale->isSize144());
}

// A figure in front of its open box, the two appear points set as the figure box sets them.
struct AppearScene {
    explicit AppearScene(float step) {
        registerItemComponents();
        registerPlacementComponents();
        world.setFrameStep(step);
        box = world.createObject("FigureBox");
        box->transform().setPosition({1, 0, 2});
        box->transform().setEulerAngles({0, 90, 0});
        in = world.createObject("FigureAppearPosA", box);
        out = world.createObject("FigureAppearPosB", box);
        out->transform().setLocalPosition({0, 0.1f, 0.3f});
        out->transform().setLocalEulerAngles({0, 40, 0});
        figure = world.createObject("Figure");
        auto* info = figure->addComponent<CsItemInfo>();
        info->SetAppearTransIn(in);
        info->SetAppearTransOut(out);
        appear = figure->addComponent<CsModeFigureControlAppear>();
    }
    World world;
    Object* box;
    Object* in;
    Object* out;
    Object* figure;
    CsModeFigureControlAppear* appear;
};

TEST(CsModeFigureControlAppear, GlidesFromInsideToTheFrontInHalfASecond) {
    for (float step : {1.0f / 64, 1.0f / 60, 0.07f, 0.3f}) {
        SCOPED_TRACE(step);
        AppearScene scene(step);
        EXPECT_TRUE(scene.appear->isProgressNEUTRAL());
        ASSERT_TRUE(scene.appear->useAppear());
        EXPECT_EQ(scene.figure->transform().position(), scene.in->transform().position());
        EXPECT_TRUE(scene.appear->isProgressAPPEAR_MOVE());
        EXPECT_FALSE(scene.appear->useAppear()) << "once only";
        int frames = 0;
        while (scene.appear->isProgressAPPEAR_MOVE() && frames < 100) {
            scene.world.runFrames(1);
            ++frames;
            if (frames == 1) {
                const float k = smooth(std::min(2 * step, 1.0f));
                const Vec3 expected = glm::mix(scene.in->transform().position(),
                                               scene.out->transform().position(), k);
                EXPECT_NEAR(glm::distance(scene.figure->transform().position(), expected), 0,
                            1e-5f);
            }
        }
        EXPECT_NEAR(static_cast<float>(frames) * step, 0.5f, step + 1e-4f);
        EXPECT_TRUE(scene.appear->isProgressAPPEAR());
        EXPECT_EQ(scene.figure->transform().position(), scene.out->transform().position());
        EXPECT_LT(
            angleBetween(scene.figure->transform().rotation(), scene.out->transform().rotation()),
            1e-3f);
    }
}

TEST(CsModeFigureControlAppear, RefusalsAndTheVariantSwitch) {
    AppearScene scene(1.0f / 64);
    auto* plain = scene.world.createObject("Plain")->addComponent<CsModeFigureControlAppear>();
    EXPECT_FALSE(plain->useAppear()) << "no item record";
    plain->SetProgressAPPEAR();
    EXPECT_TRUE(plain->isProgressAPPEAR());
    scene.appear->SetProgressAPPEAR();
    EXPECT_FALSE(scene.appear->useAppear());
    // The box goes away mid-glide: the figure stays where it got to and counts as out.
    AppearScene gone(1.0f / 64);
    ASSERT_TRUE(gone.appear->useAppear());
    gone.world.runFrames(5);
    const Vec3 reached = gone.figure->transform().position();
    gone.box->destroy();
    gone.world.runFrames(2);
    EXPECT_TRUE(gone.appear->isProgressAPPEAR());
    EXPECT_EQ(gone.figure->transform().position(), reached);
}

TEST(CsModeAnimeManager, ReadsItsSceneReferencesAndStartsOnItsFirstFrame) {
    registerPlacementComponents();
    World world;
    auto loaded = loadObjects(world, R"({"format": "pelmoras-objects", "version": 1, "objects": [
        {"name": "Ray", "id": 1, "components": [{"type": "CsCameraRaycast"}]},
        {"name": "PelmoraBox", "id": 2, "components": [{"type": "CsPelmoraBox"}]},
        {"name": "Figure", "id": 3}, {"name": "FigureBox", "id": 4},
        {"name": "AnimeManager", "components": [{"type": "CsModeAnimeManager", "fields": {
          "CameraRaycast": {"ref": 1}, "PelmoraBox": {"ref": 2},
          "mSelectModel": {"ref": 3}, "mSelectModelBox": {"ref": 4}}}]}]})");
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    for (auto& root : *loaded) {
        world.adopt(root);
    }
    auto* manager = world.findObject("AnimeManager")->getComponent<CsModeAnimeManager>();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->CameraRaycast.get(),
              world.findObject("Ray")->getComponent<CsCameraRaycast>());
    EXPECT_EQ(manager->PelmoraBox.get(),
              world.findObject("PelmoraBox")->getComponent<CsPelmoraBox>());
    EXPECT_EQ(manager->mSelectModel.get(), world.findObject("Figure"));
    EXPECT_EQ(manager->mSelectModelBox.get(), world.findObject("FigureBox"));
    EXPECT_EQ(manager->progress(), 0);
    world.runFrames(1);
    EXPECT_EQ(manager->progress(), 1);
    world.runFrames(3);
    EXPECT_EQ(manager->progress(), 1);
}

}  // namespace
}  // namespace pel::testing
