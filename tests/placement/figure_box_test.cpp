/*
 * Builds a bundle of JSON box and figure templates in memory, puts boxes in front of the camera
 * and opens them with simulated taps. A tap reaches CsPelmoraBox, which starts the opening, and
 * the CsModelInfo on the tapped box then reports whether it is loading, how many variants exist
 * and which one is shown. The opening is spread over frames, so a test has to run frames between
 * its tap and its checks. Log text, captured audio and the object tree serve as evidence besides
 * those counters. The last two tests use sample bundles from disk instead and register further
 * components before they load them.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/content/asset_bundle_manager.h"
#include "app/items/cs_item_info.h"
#include "app/items/cs_model_collider_manager.h"
#include "app/items/cs_model_key_object.h"
#include "app/items/cs_pelmoras_bone_set_up.h"
#include "app/items/register.h"
#include "app/placement/cs_item_all_control_pos_catch.h"
#include "app/placement/cs_item_put_movers.h"
#include "app/placement/cs_mode_anime_control.h"
#include "app/placement/cs_mode_figure_control.h"
#include "app/placement/cs_pelmora_box.h"
#include "app/placement/register.h"
#include "app/voice/register.h"
#include "engine/assets/bundle.h"
#include "engine/audio/audio_system.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/render/material.h"
#include "engine/render/renderers.h"
#include "tests/placement/placement_fixture.h"
#include "tests/support/log_capture.h"

// Figure boxes from a bundle in memory, opened by taps aimed with the centre ray.
namespace pel::app::testing {
namespace {

// The bundle is written under this name and box() looks templates up by it, so both have to use
// the same constant.
constexpr const char* kBundle = "item_boxtest";

// The ref 2 in ObjModel points at the child with id 2, so the two numbers have to change together.
// ModelType 1 is what the tests later match as CsItemInfo::FIGURE.
std::string figureTemplate(const std::string& name) {
    return R"({"format": "pelmoras-objects", "version": 1, "objects": [{"name": ")" + name +
           R"(", "tag": "ModelRoot", "components": [
             {"type": "CsItemInfo", "fields": {"ModelType": 1, "SizeBase": 1.4, "SizeMyBox": 0.1}},
             {"type": "CsModelKeyObject", "fields": {"ObjModel": {"ref": 2}}}],
           "children": [{"name": "PlayerHoldPos"}, {"name": "ObjModel", "id": 2}]}]})";
}

// `variants` names the templates the box lists; `points` which appear points its collider has.
std::string boxTemplate(const std::vector<std::string>& variants, bool pointA, bool pointB) {
    // Turns the names into the inside of a JSON array. The separator is put in front of an entry
    // only once the list has content, so two names A and B give "A", "B" and no names leave the
    // array empty but well formed.
    std::string list;
    for (const std::string& v : variants) {
        list += (list.empty() ? "" : ", ") + ("\"" + v + "\"");
    }
    // Point positions are relative to the BoxCollider child. With a box from box() at x 0 that
    // collider sits at (0, 0, 2), so A is at (0, 0.05, 2) and B at (0, 0, 1.4), which is nearer
    // the camera.
    std::string points;
    if (pointA) {
        points += R"({"name": "FigureAppearPosA", "position": [0, 0.05, 0]})";
    }
    // B needs a leading comma only when A came before it; the NoPoints template has B alone and
    // would be broken JSON with one.
    if (pointB) {
        points += std::string(points.empty() ? "" : ", ") +
                  R"({"name": "FigureAppearPosB", "position": [0, 0, -0.6]})";
    }
    // The collider child is raised by 0.5, which cancels the -0.5 height that box() gives the
    // root. Its centre therefore lies level with the camera, and aiming at (x, 0, 2) hits it.
    // Being 0.2 deep, its front face is at z 1.9.
    return R"({"format": "pelmoras-objects", "version": 1, "objects": [{"name": "Model",
        "tag": "ModelRoot", "components": [
          {"type": "CsItemInfo", "fields": {"ModelType": 11, "SizeMyBox": 0.1}},
          {"type": "CsModelInfo", "fields": {"ObjModelFigure": [)" +
           list + R"(]}}],
        "children": [{"name": "PlayerHoldPos"},
          {"name": "BoxCollider", "tag": "PelmoraBox", "layer": 8, "position": [0, 0.5, 0],
           "components": [{"type": "BoxCollider", "fields": {"size": [1, 1, 0.2]}}],
           "children": [)" +
           points + "]}]}]}";
}

// Shared set-up and gestures for the box tests. Each test gets freshly loaded bundles and one
// opener, and places its own boxes.
class FigureBoxTest : public RayTest {
protected:
    void SetUp() override {
        // Templates name their components by type string, so the types have to be registered
        // before a template is instantiated.
        registerItemComponents();
        registerPlacementComponents();
        registerVoiceComponents();
        physics::registerPhysicsComponents();
        RayTest::SetUp();
        // The content comes from loadFromMemory below, so the tests don't need this address to
        // answer. The failing-box test also checks that no load is attempted for a template that
        // the loaded bundles lack.
        AssetBundleManager::of(world).Initialize("https://127.0.0.1:1/apps/pelmoras/", 1);
        assets::BundleWriter writer(kBundle);
        for (const char* v : {"FigA_Template", "FigB_Template", "FigC_Template"}) {
            ASSERT_TRUE(writer.add(v, assets::AssetKind::Template, figureTemplate(v)).ok());
        }
        // Three variants, which is where the expected count of 3 and the indices 0 to 2 in the
        // tests come from.
        ASSERT_TRUE(
            writer
                .add("Model", assets::AssetKind::Template,
                     boxTemplate({"FigA_Template", "FigB_Template", "FigC_Template"}, true, true))
                .ok());
        // A box with an empty variant list, so its opening has nothing to build.
        ASSERT_TRUE(
            writer.add("Empty", assets::AssetKind::Template, boxTemplate({}, true, true)).ok());
        // Names a template that no bundle holds, which has to be reported differently from one
        // that is present but unreadable.
        ASSERT_TRUE(writer
                        .add("Broken", assets::AssetKind::Template,
                             boxTemplate({"Missing_Template"}, true, true))
                        .ok());
        // Stored as a template like the others, so looking it up succeeds and the failure comes
        // only when its text is read.
        ASSERT_TRUE(
            writer.add("Garbled_Template", assets::AssetKind::Template, "not an object file").ok());
        ASSERT_TRUE(writer
                        .add("Garbled", assets::AssetKind::Template,
                             boxTemplate({"Garbled_Template"}, true, true))
                        .ok());
        // A box that lists itself as its figure.
        ASSERT_TRUE(writer
                        .add("Recursive", assets::AssetKind::Template,
                             boxTemplate({"Recursive"}, true, true))
                        .ok());
        // Leaves out point A and keeps B, so the start of the glide is what can't be found.
        ASSERT_TRUE(writer
                        .add("NoPoints", assets::AssetKind::Template,
                             boxTemplate({"FigA_Template"}, false, true))
                        .ok());
        auto bytes = writer.toBytes();
        ASSERT_TRUE(bytes.ok());
        ASSERT_TRUE(world.service<Platform>().bundles().loadFromMemory(*bytes).ok());
        // Another item's content, loaded beside: it holds none of the box's figures.
        assets::BundleWriter other("item_other");
        // This bundle also has a template called Model, so the name alone doesn't identify the
        // box; the bundle name has to be part of the lookup.
        ASSERT_TRUE(other.add("Model", assets::AssetKind::Template, figureTemplate("Other")).ok());
        ASSERT_TRUE(world.service<Platform>().bundles().loadFromMemory(*other.toBytes()).ok());
        // The opener lives on an object of its own, apart from the boxes, so a test can destroy
        // either one while an opening is under way.
        Object* holder = world.createObject("PelmoraBox");
        pelmoraBox = holder->addComponent<CsPelmoraBox>();
        pelmoraBox->CameraRaycast = ray;
        // The box's sounds, heard through the offline mixer.
        world.service<AudioSystem>().setCapture(true);
        pelmoraBox->SEManagerSys =
            world.createObject("SEManager")->addComponent<CsSEManager_System>();
        // The capture is emptied after the first frame, so the first heard() in a test covers only
        // what sounded during that test.
        frame();
        (void)heard();
    }

    // Whether anything sounded since the last call.
    bool heard() {
        // Taking the samples also empties the capture, so a second call in a row reports only
        // newer sound. One sample other than exactly zero is enough to count as heard.
        const std::vector<float> samples = world.service<AudioSystem>().takeCaptured();
        return std::any_of(samples.begin(), samples.end(), [](float v) { return v != 0.0f; });
    }

    // A box from template `name`, 2 m ahead on the ray, put down unless told otherwise.
    Object* box(const char* name, float x = 0, bool put = true) {
        auto templ = AssetBundleManager::of(world).GetTemplate(kBundle, name);
        EXPECT_NE(templ, nullptr);
        Object* b = world.instantiate(*templ);
        // The height of -0.5 brings the raised collider to y 0, so tests aim at (x, 0, 2) rather
        // than at the root.
        b->transform().setPosition({x, -0.5f, 2});
        b->getComponent<CsItemInfo>()->SetID(101);
        // A box that was never put down must ignore taps, hence the put parameter for the test
        // that needs one in that state.
        b->getComponent<CsItemInfo>()->SetFirstPut(put);
        return b;
    }
    // Needs an object that carries CsModelInfo, which boxes do and figure templates here don't.
    // The reference is good only while the box lives.
    CsModelInfo& modelInfo(Object* b) { return *b->getComponent<CsModelInfo>(); }
    // A box from template `name` with a hidden loading indicator, aimed at and tapped once.
    struct Tapped {
        Object* root;
        Object* indicator;
    };
    Tapped tapBoxWithIndicator(const char* name) {
        Object* b = box(name);
        Object* indicator = world.createObject("NowLoadingFigureBox", b);
        indicator->setActive(false);
        // Handed over before the tap, so the opening has the indicator from its first frame.
        modelInfo(b).SetObjNowLoading(indicator);
        aimAt({0, 0, 2});
        tap();
        return {b, indicator};
    }

    // The sample figure box of `bundle` the build made, loaded as after its download, put down
    // ahead and tapped open; null when the bundle does not load.
    Object* openSampleBox(const std::string& bundle) {
        registerAppComponents();
        auto loaded = world.service<Platform>().bundles().loadFromFile(
            std::string(PELMORAS_CONTENT_DIR) +
            "/apps/pelmoras/assetbundles_ver1.2.0/android/item/" + bundle);
        // The template is asked for only if the file loaded. Both failures end as a null template,
        // which is reported with the bundle's name and returned as null, so callers assert on the
        // result before using it.
        auto templ =
            loaded.ok() ? AssetBundleManager::of(world).GetTemplate(bundle, "Model") : nullptr;
        EXPECT_NE(templ, nullptr) << bundle;
        if (templ == nullptr) {
            return nullptr;
        }
        Object* b = world.instantiate(*templ);
        b->transform().setPosition({0, -0.9f, 2});
        b->getComponent<CsItemInfo>()->SetFirstPut(true);
        frame();
        // The collider's height comes from the built content, so the aim is read from the object
        // and not assumed, as it is for the templates above.
        aimAt(b->find("BoxCollider")->transform().position());
        tap();
        // One second covers both the building of the variants and the glide to the appear point,
        // so callers can check the final position straight away.
        frames(1.0f);
        return b;
    }

    // Turns the camera (at the origin) towards a point.
    void aimAt(Vec3 target) {
        // With the camera at the origin the target's own coordinates are the direction to look in.
        // A target at the origin has no direction and can't be used.
        Object* eye = world.findObject("Main Camera");
        eye->transform().setRotation(lookRotation(normalize(target), axis::up));
    }
    void frames(float seconds) {
        // Runs whole frames until at least the given time has passed. With a step of 0.25,
        // frames(0.6f) runs three frames, 0.75 s in all, and frames(0) runs none.
        for (float t = 0; t < seconds; t += world.frameStep()) {
            frame();
        }
    }
    void tap(float heldSeconds = 0.05f) {
        // Press and release each get a frame of their own, so the press is processed before the
        // release arrives. The hold is thus one frame longer than heldSeconds, and the default
        // stays well under the 0.2 s limit. Tests choose the target by turning the camera; the
        // pointer position stays the same.
        input.pointerDown(1, {640, 360});
        frame();
        frames(heldSeconds);
        input.pointerUp(1, {640, 360});
        frame();
    }

    // Bound while the fixture is constructed, which works because the world belongs to the base
    // class and exists by then.
    input::Input& input = world.service<input::Input>();
    // Set in SetUp and not owned here. It dangles once a test destroys the opener's object, so it
    // must not be used after that.
    CsPelmoraBox* pelmoraBox = nullptr;
};

// Follows one opening in time: the first variant exists when the tap ends, the second 0.1 s later
// and the third within another 0.3 s. Only then does loading end and the indicator hide.
TEST_F(FigureBoxTest, ATapOpensTheBoxOneVariantAtATenthOfASecond) {
    Object* worldRoot = world.createObject("RootPelmoraWorld");
    Object* effect = world.createObject("PSCatch");
    // Both references are set before the tap, because the opener passes them on to each figure's
    // components while it builds them.
    pelmoraBox->RootPelmoraWorld = Ref<Object>(worldRoot);
    pelmoraBox->PSCatch = Ref<Object>(effect);
    auto [b, indicator] = tapBoxWithIndicator("Model");
    EXPECT_TRUE(modelInfo(b).IsLoading());
    EXPECT_EQ(modelInfo(b).SelectObjModelCountMax(), 1);
    frames(0.1f);
    EXPECT_EQ(modelInfo(b).SelectObjModelCountMax(), 2);
    frames(0.3f);
    CsModelInfo& info = modelInfo(b);
    ASSERT_EQ(info.SelectObjModelCountMax(), 3);
    EXPECT_FALSE(info.IsLoading());
    EXPECT_FALSE(indicator->activeSelf());
    Object* shown = info.SelectObjModel();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->name(), "FigA_Template");
    EXPECT_TRUE(shown->activeSelf());
    int active = 0;
    // The true argument includes inactive objects, so the hidden variants are checked too, and
    // exactly one of the three may be active.
    for (CsItemInfo* figure : b->getComponentsInChildren<CsItemInfo>(true)) {
        if (figure->ModelType == CsItemInfo::FIGURE) {
            active += figure->object().activeSelf() ? 1 : 0;
            EXPECT_EQ(figure->ID(), 101) << "a figure carries its box's number";
            EXPECT_EQ(figure->ModelBoxObject(), b);
            EXPECT_EQ(figure->GetModelSizeTypeNow(), CsItemInfo::SIZEMYBOX);
        }
    }
    EXPECT_EQ(active, 1);
    // The components of this build are attached and wired with the box's references, so the
    // figure can be caught and put; the glide ends in front of the box.
    EXPECT_NE(shown->getComponent<CsModeFigureControlScaSize>(), nullptr);
    auto* caught = shown->getComponent<CsItemAllControlPosCatch>();
    ASSERT_NE(caught, nullptr);
    EXPECT_EQ(caught->mCameraRaycast.get(), ray);
    // Box and figure each have a child called PlayerHoldPos; the figure has to be wired to its
    // own, or it would be held by the box's point.
    EXPECT_EQ(caught->mTransPlayerHold.get(), shown->findChild("PlayerHoldPos"));
    EXPECT_EQ(caught->mTransRootPelmoraWorld.get(), worldRoot);
    EXPECT_EQ(caught->mPSCatch.get(), effect);
    for (CsItemPutMover* mover : shown->getComponents<CsItemPutMover>()) {
        EXPECT_EQ(mover->mCameraRaycast.get(), ray) << mover->typeName();
    }
    EXPECT_NE(shown->getComponent<CsItemFigureControlReturnBox>(), nullptr);
    EXPECT_TRUE(heard()) << "the box says its figure is out";
    auto* appear = shown->getComponent<CsModeFigureControlAppear>();
    ASSERT_NE(appear, nullptr);
    // Gives the glide time to finish. Until isProgressAPPEAR() holds, the figure is still on its
    // way and its position can't be compared with the end point.
    frames(0.6f);
    EXPECT_TRUE(appear->isProgressAPPEAR());
    const Vec3 out = b->find("BoxCollider/FigureAppearPosB")->transform().position();
    EXPECT_NEAR(distance(shown->transform().position(), out), 0.0f, 1e-4f);

    // A second tap on an open box builds nothing more.
    tap();
    frames(0.5f);
    EXPECT_EQ(modelInfo(b).SelectObjModelCountMax(), 3);
}

// The colliders are 1 wide, so the left box covers x -1.1 to -0.1, the right one 0.1 to 1.1 and
// the middle one -0.5 to 0.5. Aiming at -0.6 or 0.6 therefore meets only an outer box, and aiming
// at 0 meets only the middle one, through the gap between the others.
TEST_F(FigureBoxTest, TapsThatAreNoTapsOpenNothing) {
    Object* left = box("Model", -0.6f);
    Object* right = box("Model", 0.6f);
    Object* inside = box("Model", 0, false);
    struct Case {
        const char* what;
        Vec3 begin, end;
        float held;
    } cases[] = {
        {"held longer than 0.2 s", {-0.6f, 0, 2}, {-0.6f, 0, 2}, 0.3f},
        {"begins on one box, ends on another", {-0.6f, 0, 2}, {0.6f, 0, 2}, 0.05f},
        {"never put down", {0, 0, 2}, {0, 0, 2}, 0.05f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        aimAt(c.begin);
        input.pointerDown(1, {640, 360});
        frame();
        frames(c.held);
        // The camera turns while the pointer is still down, and the extra frame lets the ray reach
        // the new target before the release.
        aimAt(c.end);
        frame();
        input.pointerUp(1, {640, 360});
        frame();
        // An opening builds its first variant by the end of a tap, so half a second is ample for a
        // wrongly started one to show in the counts.
        frames(0.5f);
        // All three boxes stay in place from case to case, so a box opened by an earlier case
        // would fail the later checks as well.
        for (Object* b : {left, right, inside}) {
            EXPECT_EQ(modelInfo(b).SelectObjModelCountMax(), 0);
        }
    }
}

TEST_F(FigureBoxTest, ATapWhileSomethingIsCarriedIsTheCarriedItemsTap) {
    Object* b = box("Model");
    // The opener learns what is carried through this query. The fixture's held object answers it
    // with whatever root and kind the test stores there.
    pelmoraBox->ItemAllCtlPosManager = held->selfRef<CsHoldItemQuery>();
    // An item in the hand (the ray passes it by), with the reticle on the box.
    Object* carried = world.createObject("Carried");
    held->root = carried->selfRef();
    held->kind = CsItemInfo::EQUIPMENT;
    aimAt({0, 0, 2});
    tap();
    frames(0.5f);
    EXPECT_EQ(modelInfo(b).SelectObjModelCountMax(), 0);
    EXPECT_FALSE(modelInfo(b).IsLoading());
    // Let go, the same tap opens it.
    held->root = {};
    // Both the root and the kind go back to their empty state, so the query no longer describes a
    // carried item. The camera hasn't moved and still points at the box.
    held->kind = CsItemInfo::DUMMY;
    tap();
    frames(0.5f);
    EXPECT_EQ(modelInfo(b).SelectObjModelCountMax(), 3);
}

// The position, scale, size type and turn given to the first variant have to pass from one to the
// next. They are set once, so by the third switch they have been handed on through the whole set.
TEST_F(FigureBoxTest, SwitchingVariantsKeepsPlaceScaleAndTurnAndWraps) {
    Object* b = box("Model");
    aimAt({0, 0, 2});
    tap();
    frames(1.2f);
    CsModelInfo& info = modelInfo(b);
    Object* first = info.SelectObjModel();
    ASSERT_NE(first, nullptr);
    first->transform().setPosition({0.3f, 0, 1});
    first->transform().setLocalScale(Vec3(0.2f));
    first->getComponent<CsItemInfo>()->SetModelSizeTypeNow(CsItemInfo::SIZE12);
    const Quat turn = angleAxis(30.0f, axis::up);
    first->transform().setRotation(turn);
    // Starting at index 0, three steps forward give 1, 2 and back to 0; one step backward from 0
    // then gives 2.
    for (int expected : {1, 2, 0}) {
        SCOPED_TRACE(expected);
        info.SwitchFigureNext();
        ASSERT_EQ(info.SelectObjModelCountNow(), expected);
        Object* now = info.SelectObjModel();
        EXPECT_TRUE(now->activeSelf());
        EXPECT_NEAR(distance(now->transform().position(), Vec3(0.3f, 0, 1)), 0, 1e-4f);
        EXPECT_NEAR(now->transform().localScale().x, 0.2f, 1e-5f);
        // A quaternion and its negative describe the same turn, so the absolute value of the dot
        // product is compared with 1.
        EXPECT_NEAR(std::abs(dot(now->transform().rotation(), turn)), 1.0f, 1e-4f);
        EXPECT_TRUE(now->getComponent<CsItemInfo>()->FirstPut());
        EXPECT_EQ(now->getComponent<CsItemInfo>()->GetModelSizeTypeNow(), CsItemInfo::SIZE12);
        EXPECT_TRUE(now->getComponent<CsModeFigureControlAppear>()->isProgressAPPEAR())
            << "can be caught at once";
    }
    info.SwitchFigurePrev();
    EXPECT_EQ(info.SelectObjModelCountNow(), 2);
}

TEST_F(FigureBoxTest, AFigureThatGoesBackClosesItsBoxAndANewTapBuildsAFreshSet) {
    Object* b = box("Model");
    auto* look = world.createObject("Box", b)->addComponent<render::MeshRenderer>();
    CsModelInfo& info = modelInfo(b);
    // The box look is swapped between these two materials: BoxOut while its figure is out and
    // BoxIn once the box is closed again.
    info.MeshModelBox = look;
    info.MatModelBoxIn.value = render::Material::create("lit", "BoxIn");
    info.MatModelBoxOut.value = render::Material::create("lit", "BoxOut");
    aimAt({0, 0, 2});
    tap();
    frames(1.0f);
    ASSERT_TRUE(info.IsMarvek());
    EXPECT_EQ(look->sharedMaterial()->name(), "BoxOut");
    // A Ref turns empty when its object is destroyed, so the test can ask afterwards whether the
    // figure is gone; a raw pointer would dangle.
    Ref<Object> old(info.SelectObjModel());
    // Thrown away (or flown back), the figure takes every variant of its box with it.
    old->getComponent<CsItemInfo>()->DestroyHierarchy();
    frame();
    EXPECT_FALSE(old);
    EXPECT_FALSE(info.IsMarvek());
    EXPECT_EQ(look->sharedMaterial()->name(), "BoxIn");
    EXPECT_EQ(info.SelectObjModelCountMax(), 0);
    EXPECT_EQ(info.SelectObjModelCountNow(), 0);
    // Inactive objects are searched too, which proves that the variants that weren't shown have
    // gone along with the visible one.
    EXPECT_TRUE(b->getComponentsInChildren<CsModeFigureControlAppear>(true).empty());
    // The box itself outlived its figures and the camera still points at it, so the same tap
    // starts a new opening from a count of zero.
    tap();
    frames(1.0f);
    EXPECT_EQ(info.SelectObjModelCountMax(), 3);
    EXPECT_TRUE(info.IsMarvek());
}

TEST_F(FigureBoxTest, BoxesWhoseTemplatesFailStayClosedAndCanBeOpenedAgain) {
    for (const char* name : {"Empty", "Broken", "Garbled", "Recursive"}) {
        SCOPED_TRACE(name);
        // A new capture for each box keeps the message counts below separate from those of the
        // previous name.
        pel::testing::LogCapture log;
        auto [b, indicator] = tapBoxWithIndicator(name);
        frames(0.5f);
        CsModelInfo& info = modelInfo(b);
        EXPECT_FALSE(info.IsLoading());
        EXPECT_FALSE(info.IsMarvek());
        EXPECT_EQ(info.SelectObjModelCountMax(), 0);
        EXPECT_TRUE(log.contains("stays closed"));
        if (std::string(name) == "Broken") {
            EXPECT_TRUE(log.contains("\"Missing_Template\" is not in any loaded bundle"));
        }
        if (std::string(name) == "Garbled") {
            // Said once, and not taken for a missing template.
            EXPECT_EQ(log.count("template Garbled_Template cannot be read"), 1);
            EXPECT_FALSE(log.contains("is not in any loaded bundle"));
        }
        if (std::string(name) == "Recursive") {
            EXPECT_TRUE(
                log.contains("figure template \"Recursive\" is a figure box itself; not built"));
        }
        EXPECT_FALSE(log.contains("Could not load")) << "bundles without it are not asked";
        // Not stuck: the next tap tries again.
        tap();
        frames(0.5f);
        // Two taps, two failed openings, one message for each. A box stuck in its loading state
        // would have ignored the second tap and left the count at 1.
        EXPECT_EQ(log.count("stays closed"), 2);
        EXPECT_FALSE(info.IsLoading());
        // The next box is placed at the same spot, so this one has to be out of the ray's way
        // first.
        world.destroy(*b);
        frame();
    }
}

TEST_F(FigureBoxTest, MissingAppearPointsPutTheFigureAtTheBox) {
    pel::testing::LogCapture log;
    Object* b = box("NoPoints");
    aimAt({0, 0, 2});
    tap();
    frames(1.0f);
    Object* figure = modelInfo(b).SelectObjModel();
    ASSERT_NE(figure, nullptr);
    EXPECT_TRUE(log.contains("FigureAppearPosA"));
    // Without its starting point the figure stands at the box root, (0, -0.5, 2), and not at the
    // collider 0.5 above it. Point B exists in this template but isn't used on its own.
    EXPECT_NEAR(distance(figure->transform().position(), b->transform().position()), 0, 1e-4f);
    EXPECT_TRUE(figure->getComponent<CsModeFigureControlAppear>()->isProgressAPPEAR())
        << "it can still be caught";
}

TEST_F(FigureBoxTest, ABoxThrownAwayMidOpeningStopsItsOpening) {
    pel::testing::LogCapture log;
    Object* b = box("Model");
    aimAt({0, 0, 2});
    tap();
    // One of three variants exists, so the box is destroyed while the opening still has work to
    // do.
    ASSERT_EQ(modelInfo(b).SelectObjModelCountMax(), 1);
    world.destroy(*b);
    frames(0.5f);
    int figures = 0;
    // Every root is searched with inactive objects included, so a variant left behind anywhere in
    // the world would be counted. The box carries a CsItemInfo too, so zero also means that the
    // box is gone.
    for (Object* root : world.roots()) {
        figures += static_cast<int>(root->getComponentsInChildren<CsItemInfo>(true).size());
    }
    EXPECT_EQ(figures, 0);
    EXPECT_EQ(log.count("its opening stops"), 1);
    EXPECT_FALSE(heard()) << "no box-out sound for a box that never opened";
}

TEST_F(FigureBoxTest, ABoxWhoseOpenerGoesMidOpeningIsNotLeftLoading) {
    auto [b, indicator] = tapBoxWithIndicator("Model");
    ASSERT_TRUE(modelInfo(b).IsLoading());
    // Only the opener goes; the box and its indicator remain, so the loading state has to be
    // cleared although the component that drove the opening no longer exists.
    pelmoraBox->object().destroy();
    frames(0.5f);
    EXPECT_FALSE(modelInfo(b).IsLoading());
    EXPECT_FALSE(indicator->activeSelf());
}

// The sample figure box the build made, loaded as after its download.
TEST_F(FigureBoxTest, TheSampleFigureBoxOpensWithItsFigures) {
    pel::testing::LogCapture log;
    Object* b = openSampleBox("item_00102");
    ASSERT_NE(b, nullptr);
    CsModelInfo& info = modelInfo(b);
    ASSERT_EQ(info.SelectObjModelCountMax(), 2);
    EXPECT_TRUE(info.IsMarvek());
    Object* figure = info.SelectObjModel();
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ(figure->name(), "Figure02A");
    EXPECT_FALSE(log.contains("no animator"));
    EXPECT_FALSE(figure->getComponent<CsModeAnimeControl>()->isAnimatorNull());
    auto* bones = figure->getComponent<CsPelmorasBoneSetUp>();
    ASSERT_NE(bones, nullptr);
    // Tests that the reference resolved before it is followed; a name that matched no bone would
    // leave it empty.
    ASSERT_TRUE(bones->Head);
    EXPECT_EQ(bones->Head->name(), "Head");
    EXPECT_EQ(bones->Spine.size(), 3u);
    const Vec3 out = b->find("BoxCollider/FigureAppearPosB")->transform().position();
    EXPECT_NEAR(distance(figure->transform().position(), out), 0.0f, 1e-4f);
}

// The sample figure's collider group names its own touch colliders, and the key object
// switches them.
TEST_F(FigureBoxTest, TheSampleFiguresColliderGroupHoldsItsTouchColliders) {
    Object* b = openSampleBox("item_00101");
    ASSERT_NE(b, nullptr);
    CsModelInfo& info = modelInfo(b);
    const std::vector<CsModelKeyObject*> variants =
        b->getComponentsInChildren<CsModelKeyObject>(true);
    ASSERT_GE(variants.size(), 2u);
    // Each variant has one key object, and the search includes hidden variants, so the two counts
    // have to agree.
    ASSERT_EQ(static_cast<int>(variants.size()), info.SelectObjModelCountMax());
    for (CsModelKeyObject* key : variants) {
        Object* figure = &key->object();
        SCOPED_TRACE(figure->name());
        ASSERT_TRUE(key->ObjModelColliderManager);
        auto* group = key->ObjModelColliderManager->getComponent<CsModelColliderManager>();
        ASSERT_NE(group, nullptr);
        std::vector<std::string> names;
        for (const Ref<Object>& holder : group->Colliders()) {
            ASSERT_TRUE(holder) << "every reference resolves";
            // The collider objects have the same names in every variant, so a reference into a
            // sibling figure would pass the name check and is caught only here.
            EXPECT_TRUE(holder->isChildOf(*figure)) << "this figure's own object";
            EXPECT_NE(holder->getComponent<physics::Collider>(), nullptr) << holder->name();
            names.push_back(holder->name());
        }
        EXPECT_EQ(names, (std::vector<std::string>{"ColliderBody", "ColliderHead"}));
    }
    // The shown variant is used because activeInHierarchy() also depends on the parents; for a
    // hidden variant it would be false whatever the colliders do.
    Object* figure = info.SelectObjModel();
    ASSERT_NE(figure, nullptr);
    auto* key = figure->getComponent<CsModelKeyObject>();
    key->ModelColliderOff_AllHierarchy();
    for (const char* name : {"ColliderBody", "ColliderHead"}) {
        Object* holder = figure->find(std::string("ModelColliderManager/") + name);
        ASSERT_NE(holder, nullptr) << name;
        EXPECT_FALSE(holder->activeInHierarchy()) << name;
    }
    key->ModelColliderOn_AllHierarchy();
    for (const char* name : {"ColliderBody", "ColliderHead"}) {
        EXPECT_TRUE(figure->find(std::string("ModelColliderManager/") + name)->activeInHierarchy())
            << name;
    }
}

}  // namespace
}  // namespace pel::app::testing
