/*
 * Drives a small world frame by frame with a simulated finger and checks how items are caught,
 * carried, released and placed. A test usually builds targets and items, presses until the item is
 * in the hand, lifts, and then compares parent, pose, scale and record with exact values. The
 * fixture's manager, ray caster and put marker are shared by these steps, so a target and the
 * marker have to be in place before the release is decided. A table test covers the release
 * decision without a world, and the last fixture repeats a fitting with templates loaded from
 * bundles.
 */
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/content/asset_bundle_manager.h"
#include "app/items/cs_item_info.h"
#include "app/items/cs_model_collider_manager.h"
#include "app/items/cs_model_key_object.h"
#include "app/items/cs_pelmora_mode.h"
#include "app/items/cs_pelmoras_bone_set_up.h"
#include "app/placement/cs_camera_raycast.h"
#include "app/placement/cs_item_all_control_pos_catch.h"
#include "app/placement/cs_item_all_control_pos_manager.h"
#include "app/placement/cs_item_all_transform_undo_redo.h"
#include "app/placement/cs_item_put_movers.h"
#include "app/placement/cs_mode_figure_control.h"
#include "app/posing/cs_awake_set_parent.h"
#include "app/posing/cs_equip_guide_manager.h"
#include "app/posing/register.h"
#include "engine/core/component_registry.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/physics/collider.h"
#include "engine/platform/platform.h"
#include "engine/render/camera.h"
#include "tests/physics/physics_fixture.h"

namespace pel::app {
namespace {

using Kind = CsItemInfo::eMODEL_TYPE;
using M = CsItemAllControlPosManager;
using pel::testing::expectNear;

// A main camera at the origin looking along +z, the ray caster, the controller, the world
// root and the put marker; items are 10 cm boxes on the model layer under the world root.
class CatchTest : public ::testing::Test {
protected:
    // Must run before any item is built, because item() parents to the root and registers with the
    // manager created here.
    void SetUp() override {
        world.service<input::Input>();
        Object* eye = world.createObject("Main Camera");
        eye->setTag("MainCamera");
        camera = eye->addComponent<render::Camera>();
        camera->setNearClipPlane(0.01f);
        Object* caster = world.createObject("CameraRaycast");
        ray = caster->addComponent<CsCameraRaycast>();
        manager = world.createObject("ItemAllPosManager")->addComponent<M>();
        // The references go both ways: the manager gets the caster for what lies under the
        // reticle, and the caster gets the manager as its query for the held item.
        manager->CameraRaycast = ray->selfRef<CsCameraRaycast>();
        ray->ItemAllPosManager = manager->selfRef<CsHoldItemQuery>();
        root = world.createObject("RootPelmoraWorld");
        marker = world.createObject("PutMarkerParent");
        manager->PutMarkerParent = marker->selfRef();
        manager->RootPelmoraWorld = root->selfRef();
    }

    // Returns an active item that is already set up. Whatever defaultSize says, the record starts
    // at SIZE1 with its first put done, so a test about the default size must clear that flag
    // itself. The position is local to the parent.
    Object* item(const std::string& name, Kind kind, Vec3 at, Object* parent = nullptr,
                 CsItemInfo::eMODELSIZETYPE defaultSize = CsItemInfo::SIZE7) {
        Object* o = world.createObject(name, parent != nullptr ? parent : root);
        // Built inactive, as a template is: the record reads its content when it wakes.
        o->setActive(false);
        o->setTag("ModelRoot");
        o->setLayer(*layers::fromName("LayerMaskModel"));
        o->transform().setLocalPosition(at);
        // Content keeps an item's colliders below its root.
        Object* body = world.createObject("Body", o);
        // The collider sits on the child, so the child needs the item's layer too; tagging the
        // root alone would leave the box on another layer.
        body->setLayer(o->layer());
        body->addComponent<physics::BoxCollider>()->setSize(Vec3(0.1f));
        auto* info = o->addComponent<CsItemInfo>();
        info->ModelType = kind;
        info->DefaultSizeType = defaultSize;
        info->SetFirstPut(true);
        info->SetModelSizeTypeNow(CsItemInfo::SIZE1);
        // The hold point is 0.02 above the item's origin, so a catch that aligned the origin
        // instead of this child can be told apart.
        world.createObject("PlayerHoldPos", o)->transform().setLocalPosition({0, 0.02f, 0});
        o->addComponent<CsPelmoraMode>();
        // Runs after the record, hold point and mode exist and while the item is still inactive,
        // so what it adds wakes together with the rest.
        manager->SetupItem(*o);
        o->setActive(true);
        return o;
    }

    // A 1 m wide wall across the ray `distance` ahead.
    Object* wall(const std::string& name, float distance, const std::string& tag = "Untagged",
                 Object* parent = nullptr) {
        // The position is set in world space, so the distance holds whatever the parent. The box
        // is 0.01 thick, which puts its near face 0.005 before the centre: a wall at 2 is met at
        // 1.995 and one at 1.5 at 1.495, the depths used for the put marker.
        Object* o = world.createObject(name, parent);
        o->setTag(tag);
        o->transform().setPosition({0, 0, distance});
        o->addComponent<physics::BoxCollider>()->setSize({1, 1, 0.01f});
        return o;
    }

    // The rig's holder of `holder` on `bone`: its field is set before it wakes, as content's is.
    static void hangOn(Object* holder, Object* bone) {
        // Repeated on every call, and one test hangs three holders in the same world, so
        // registering has to tolerate repetition.
        registerPosingComponents();
        holder->setActive(false);
        holder->addComponent<CsAwakeSetParent>()->ParentBoneObj = bone->selfRef();
        holder->setActive(true);
    }

    // Presses and lifts both happen at the screen centre, so a test aims by turning the camera and
    // never by moving the finger.
    Vec2 centre() { return world.service<input::Input>().screenSize() * 0.5f; }
    void frame() { world.runFrame(world.frameStep()); }
    void run(float seconds) {
        // Rounds up to whole frames: 0.15 s at a step of 1/30 takes five. The small margin keeps
        // float error in the running sum from adding a frame when the time is an exact multiple,
        // such as 0.5 s at 1/30, which is fifteen.
        for (float t = 0; t < seconds - 1e-6f; t += world.frameStep()) {
            frame();
        }
    }
    void down() {
        // The press is followed by a frame at once, so a hold lasts one frame longer than the
        // run() after it. At a step of 1/60, run(0.15f) makes ten frames, about 0.167 s.
        world.service<input::Input>().pointerDown(1, centre());
        frame();
    }
    void up() {
        world.service<input::Input>().pointerUp(1, centre());
        frame();
    }
    // Presses on the item under the reticle until it is in the hand.
    void catchIt(Object* o) {
        // The finger stays down on return; the caller has to lift it or call release(). It may
        // also be called with the finger already down, to wait out a flight that has begun.
        down();
        auto* c = o->getComponent<CsItemAllControlPosCatch>();
        // The bound turns a catch that never completes into a failed assertion instead of an
        // endless loop. At the finest step used here, 1/240, it allows about 8.3 s.
        for (int i = 0; i < 2000 && !c->isProgressCatchHold(); ++i) {
            frame();
        }
        // A fatal assertion leaves only this helper, not the test that called it, so later
        // failures in the same test may just follow from this one.
        ASSERT_TRUE(c->isProgressCatchHold());
        // The manager is expected to report CARRYING one frame after the item's own catch says it
        // is held.
        frame();
        ASSERT_EQ(manager->mProgress, M::CARRYING);
    }
    // Lets go and waits until the release has been decided and every move has ended.
    void release(Object* o) {
        up();
        // Both conditions count: the manager's progress and the item's movers are separate states,
        // and checking the pose before both have settled could read a position in mid-move.
        for (int i = 0; i < 4000 && (manager->mProgress != M::IDLE || busy(o)); ++i) {
            frame();
        }
        ASSERT_EQ(manager->mProgress, M::IDLE);
    }
    bool busy(Object* o) {
        // Asked before any component is looked up. It also lets release() finish for an item that
        // the put itself removes.
        if (o->isDestroyed()) {
            return false;
        }
        if (!o->getComponent<CsItemAllControlPosCatch>()->isProgressNEUTRAL()) {
            return true;
        }
        for (auto* mover : o->getComponents<CsItemPutMover>()) {
            if (!mover->isProgressNEUTRAL()) {
                return true;
            }
        }
        return false;
    }

    // Owns the objects; the pointers below are borrowed from it and stay null until SetUp has run.
    World world;
    render::Camera* camera = nullptr;
    CsCameraRaycast* ray = nullptr;
    M* manager = nullptr;
    Object* root = nullptr;
    Object* marker = nullptr;
};

TEST_F(CatchTest, APressOfAFifthOfASecondCatchesAndTheItemEndsInTheHand) {
    Object* o = item("Ornament", CsItemInfo::ORNAMENT, {0, 0, 0.5f});
    auto* c = o->getComponent<CsItemAllControlPosCatch>();
    down();
    // The two presses bracket the 0.2 s limit: this one must leave the item alone, and the one of
    // 0.25 s must already have it in flight.
    run(0.15f);
    up();
    EXPECT_TRUE(c->isProgressNEUTRAL()) << "0.15 s is not a catch";
    EXPECT_NE(o->getComponent<CsItemAllTransformUndoRedo>(), nullptr);
    EXPECT_EQ(o->getComponents<CsItemPutMover>().size(), 5u);
    manager->SetupItem(*o);
    EXPECT_EQ(o->getComponents<CsItemPutMover>().size(), 5u) << "set up once, whatever the calls";
    EXPECT_EQ(manager->mProgress, M::IDLE);

    down();
    run(0.25f);
    EXPECT_TRUE(c->isProgressCatchMove());
    EXPECT_EQ(manager->GetHoldItemType(), CsItemInfo::DUMMY) << "nothing held during the flight";
    // During the flight an anchor under the old parent marks where the item came from; a return
    // relies on that place.
    ASSERT_NE(o->parent()->findChild("PutTargetObjS"), nullptr);
    catchIt(o);
    EXPECT_EQ(o->parent(), &camera->object());
    EXPECT_TRUE(o->getComponent<CsItemInfo>()->PlayerCatch());
    EXPECT_EQ(manager->GetHoldItemType(), CsItemInfo::ORNAMENT);
    EXPECT_TRUE(manager->isHoldItemTypeEquipment());
    EXPECT_FALSE(manager->isProgressNeutral());
    // The hold point sits 0.1 m in front of the camera under the finger.
    expectNear(o->findChild("PlayerHoldPos")->transform().position(), {0, 0, 0.1f}, 2e-3f);
    // At this scale the hold point's offset shrinks to 0.02 × 0.15 = 0.003, still more than the
    // 0.002 tolerance above, so aligning the item's origin by mistake would show.
    expectNear(o->transform().localScale(), Vec3(0.15f));
    EXPECT_EQ(o->getComponent<CsItemInfo>()->GetModelSizeTypeNow(), CsItemInfo::SIZE1)
        << "reading the hand-held scale keeps the collector scale";
}

TEST_F(CatchTest, ReleaseOverNothingSendsTheItemBackExactlyAndItCanBeCaughtAgain) {
    Object* shelf = world.createObject("Shelf", root);
    // The shelf's offset and the item's local position cancel out: 0.02 − 0.02 and −0.01 + 0.01
    // put the item on the ray at (0, 0, 0.5). With a parent away from the origin, mixing up local
    // and world space on the way back would be noticed.
    shelf->transform().setPosition({0.02f, -0.01f, 0});
    Object* o = item("Ornament", CsItemInfo::ORNAMENT, {-0.02f, 0.01f, 0.5f}, shelf);
    o->transform().setLocalEulerAngles({0, 30, 0});
    // Record and transform are given the size separately, since the return has to restore both.
    // The hand scale of 0.15 must survive in neither.
    o->getComponent<CsItemInfo>()->SetModelSizeTypeNow(CsItemInfo::SIZE12);
    o->transform().setLocalScale(Vec3(1.0f / 12));
    const Vec3 at = o->transform().localPosition();
    catchIt(o);
    // No target stands in the scene, so sending the item back is the only outcome left.
    release(o);
    EXPECT_EQ(o->parent(), shelf);
    expectNear(o->transform().localPosition(), at, 1e-5f);
    expectNear(o->transform().localScale(), Vec3(1.0f / 12), 1e-6f);
    EXPECT_NEAR(o->transform().localEulerAngles().y, 30, 1e-3f);
    EXPECT_FALSE(o->getComponent<CsItemInfo>()->PlayerCatch());
    EXPECT_EQ(o->getComponent<CsItemInfo>()->GetModelSizeTypeNow(), CsItemInfo::SIZE12);
    EXPECT_EQ(shelf->findChild("PutTargetObjS"), nullptr) << "the start anchor is gone";

    // Lifted in flight: back along the curve, flag cleared, catchable again.
    down();
    // Past the 0.2 s limit but before the item reaches the hand, so the lift interrupts the flight
    // itself.
    run(0.5f);
    ASSERT_TRUE(o->getComponent<CsItemAllControlPosCatch>()->isProgressCatchMove());
    up();
    run(1.0f);
    EXPECT_TRUE(o->getComponent<CsItemAllControlPosCatch>()->isProgressNEUTRAL());
    EXPECT_EQ(o->parent(), shelf);
    expectNear(o->transform().localPosition(), at, 1e-5f);
    EXPECT_FALSE(o->getComponent<CsItemInfo>()->PlayerCatch());
    catchIt(o);
}

TEST_F(CatchTest, APressCancelledOrSlidOffOrOnABusyFigureDoesNotCatch) {
    Object* o = item("Figure", CsItemInfo::FIGURE, {0, 0, 0.5f});
    auto* c = o->getComponent<CsItemAllControlPosCatch>();
    o->getComponent<CsPelmoraMode>()->SetModePOSE();
    down();
    // The press is long enough for a catch, so the mode alone is what refuses it.
    run(0.5f);
    EXPECT_EQ(manager->mProgress, M::IDLE) << "a figure out of normal mode is never caught";
    up();
    o->getComponent<CsPelmoraMode>()->SetModeNORMAL();

    down();
    run(0.1f);
    // Seen from the camera, the box's near face is 0.45 away and 0.05 to each side, about 6
    // degrees, so a turn of 40 takes the reticle well clear. The finger is down for 0.3 s in all;
    // only leaving the item prevents the catch.
    camera->transform().setEulerAngles({0, 40, 0});  // the reticle leaves the item
    run(0.2f);
    EXPECT_EQ(manager->mProgress, M::IDLE);
    EXPECT_TRUE(c->isProgressNEUTRAL());
    up();
    camera->transform().setEulerAngles({0, 0, 0});

    // A touch the platform cancels in the hand lets the item go at once.
    catchIt(o);
    // An ordinary lift leaves time for a second press to count as a tap. A cancelled touch gets no
    // such wait, so two frames are enough to end the hold.
    world.service<input::Input>().pointerCancel(1);
    frame();
    frame();
    EXPECT_FALSE(c->isProgressCatchHold());
    run(1.0f);
    EXPECT_TRUE(c->isProgressNEUTRAL());
    EXPECT_EQ(o->parent(), root);
    EXPECT_EQ(manager->mProgress, M::IDLE);
}

TEST_F(CatchTest, ATapWhileHoldingFiresOnceAndListenersDieWithTheirOwner) {
    Object* o = item("Camera", CsItemInfo::CAMERA_SS, {0, 0, 0.5f});
    auto* c = o->getComponent<CsItemAllControlPosCatch>();
    int photos = 0;
    int gone = 0;
    c->SetTapEventAddListener([&photos] { ++photos; });
    Object* owner = world.createObject("Listener");
    // This overload ties the listener to a component, and its life ends with that component's
    // object; the listener added above has no owner and stays.
    c->SetTapEventAddListener(*owner->addComponent<CsPelmoraMode>(), [&gone] { ++gone; });
    catchIt(o);
    up();
    // Lifting for 0.1 s and pressing again is a tap: the item stays in the hand and each listener
    // fires once. The 0.2 s that follow show that keeping the finger down adds no further call.
    run(0.1f);
    down();
    run(0.2f);
    EXPECT_EQ(photos, 1);
    EXPECT_EQ(gone, 1);
    owner->destroy();
    up();
    run(0.1f);
    down();
    frame();
    frame();
    EXPECT_EQ(photos, 2);
    EXPECT_EQ(gone, 1) << "its owner is gone";
    // The dead owner's listener is dropped from the count as well, not merely skipped when the
    // event fires.
    EXPECT_EQ(c->TapEventListenerCount(), 1);
    up();
    run(0.35f);
    EXPECT_FALSE(c->isProgressCatchHold()) << "0.35 s off lets the camera go";
    EXPECT_EQ(photos, 2);
}

// Every put lands on its exact end pose and parent at any frame step.
class PutStepTest : public CatchTest, public ::testing::WithParamInterface<float> {};

TEST_P(PutStepTest, APutOnAPlaneAndOnAPlateEndsExactly) {
    world.setFrameStep(GetParam());
    wall("Floor", 2, "ARPlane");
    // The marker stands 0.1 to the side of where the ray meets the floor, so the final position
    // proves that the item goes to the marker and not to the hit point.
    marker->transform().setPosition({0.1f, 0, 1.995f});
    Object* o = item("Figure", CsItemInfo::FIGURE, {0, 0, 0.5f}, nullptr, CsItemInfo::SIZE12);
    auto* info = o->getComponent<CsItemInfo>();
    // With the first put still to come, the item takes its default size when it lands: the record
    // goes from SIZE1 to SIZE12 and the scale to 1/12, about 0.083.
    info->SetFirstPut(false);
    catchIt(o);
    camera->transform().setEulerAngles({0, 0, 0});
    release(o);
    EXPECT_EQ(o->parent(), root);
    EXPECT_TRUE(o->isChildOf(*root));
    expectNear(o->transform().position(), {0.1f, 0, 1.995f}, 1e-5f);
    expectNear(o->transform().localScale(), Vec3(1.0f / 12), 1e-6f);
    EXPECT_EQ(info->GetModelSizeTypeNow(), CsItemInfo::SIZE12);
    expectNear(o->transform().up(), axis::up, 1e-4f);

    // A plate in a figure's hand: the item lands under the bone the plate follows.
    Object* bone = world.createObject("RightHand", root);
    bone->transform().setPosition({0, 0.3f, 1.5f});
    Object* holder = world.createObject("PlateHolder", bone);
    // Cancels the bone's height, 0.3 − 0.3 = 0, so the holder is level with the ray while the bone
    // itself is not.
    holder->transform().setLocalPosition({0, -0.3f, 0});
    Object* plate = wall("OrnamentPlane", 1.5f, "Untagged", holder);
    (void)plate;
    hangOn(holder, bone);
    // The marker moves to the plate's near face. The floor is still behind it at 2, so this put
    // also shows that the nearer plate is chosen over the plane.
    marker->transform().setPosition({0, 0, 1.495f});
    Object* orn = item("Ornament", CsItemInfo::ORNAMENT, {0, 0, 0.5f});
    catchIt(orn);
    release(orn);
    // The parent is the bone, neither the plate that was hit nor its holder.
    EXPECT_EQ(orn->parent(), bone);
    expectNear(orn->transform().position(), {0, 0, 1.495f}, 1e-5f);
    EXPECT_EQ(orn->parent()->findChild("PutTargetObjE"), nullptr);
}

TEST_F(CatchTest, APlateThatVanishesMidMoveSendsTheItemBackToWhereItWasCaught) {
    Object* plate = wall("OrnamentPlane", 1.5f);
    marker->transform().setPosition({0, 0, 1.495f});
    Object* o = item("Ornament", CsItemInfo::ORNAMENT, {0, 0, 0.5f});
    catchIt(o);
    up();
    // Long enough for the lift to count as letting go and for the put to begin, but not to end;
    // the assertion below confirms that the plate is lost in mid-move.
    run(0.5f);
    auto* mover = o->getComponent<CsItemAllControlPosOrnamentPlane>();
    ASSERT_TRUE(mover->isProgressPutMove());
    plate->destroy();
    run(2);
    EXPECT_TRUE(mover->isProgressNEUTRAL());
    EXPECT_EQ(mover->mHitObj.get(), nullptr) << "no stale target for the next put";
    EXPECT_EQ(o->parent(), root);
    // The item returns to the place of the catch, not to the hand it was released from.
    expectNear(o->transform().position(), {0, 0, 0.5f}, 1e-5f);
    EXPECT_FALSE(o->getComponent<CsItemInfo>()->PlayerCatch());
}

TEST_F(CatchTest, CollidersComeBackAsTheyWereBeforeTheCatch) {
    wall("Floor", 2, "ARPlane");
    marker->transform().setPosition({0, 0, 1.995f});
    Object* o = item("Figure", CsItemInfo::FIGURE, {0, 0, 0.5f});
    o->addComponent<CsModelKeyObject>();
    auto* offBefore = world.createObject("Hair", o)->addComponent<physics::SphereCollider>();
    offBefore->setEnabled(false);
    auto* body = o->findChild("Body")->getComponent<physics::BoxCollider>();
    catchIt(o);
    body->setEnabled(false);  // switched off by the figure's own content while carried
    release(o);
    // What was recorded before the catch wins over changes made in the hand: the body was on and
    // comes back on although it was switched off on the way, while the hair was off and stays off.
    EXPECT_TRUE(body->enabled());
    EXPECT_FALSE(offBefore->enabled());
}

TEST_F(CatchTest, ACarriedFiguresColliderGroupIsOffAndEachObjectComesBackAsItWas) {
    wall("Floor", 2, "ARPlane");
    marker->transform().setPosition({0, 0, 1.995f});
    Object* o = item("Figure", CsItemInfo::FIGURE, {0, 0, 0.5f});
    o->addComponent<CsModelKeyObject>();
    // The figure's collider group: its body and a cape collider this look leaves off.
    Object* body = o->findChild("Body");
    Object* cape = world.createObject("Cape", o);
    cape->setLayer(o->layer());
    cape->addComponent<physics::SphereCollider>();
    cape->setActive(false);
    auto* group =
        world.createObject("ModelColliderManager", o)->addComponent<CsModelColliderManager>();
    // The group lists objects, so the checks below read each object's own active switch, where the
    // previous test read the enabled flag of single colliders.
    group->ParentCollider = {body->selfRef(), cape->selfRef()};
    catchIt(o);
    EXPECT_FALSE(body->activeSelf()) << "a carried figure is not hit by the ray";
    EXPECT_FALSE(cape->activeSelf());
    release(o);
    expectNear(o->transform().position(), {0, 0, 1.995f}, 1e-5f);
    EXPECT_TRUE(body->activeSelf());
    EXPECT_FALSE(cape->activeSelf()) << "off before the catch, off after it";
    // Its body is live again: the figure on the floor is caught once more.
    catchIt(o);
    EXPECT_FALSE(body->activeSelf());
}

TEST_F(CatchTest, AnItemWhoseCollectorScaleIsChangingIsNotCaught) {
    Object* o = item("Figure", CsItemInfo::FIGURE, {0, 0, 0.5f});
    auto* info = o->getComponent<CsItemInfo>();
    auto* c = o->getComponent<CsItemAllControlPosCatch>();
    // Figures carry their scale control from the start.
    auto* scale = o->getComponent<CsModeFigureControlScaSize>();
    ASSERT_NE(scale, nullptr);
    scale->SetSize1(info->gSize1());
    scale->SetSize7(info->gSize7());
    // Puts the item at the first size at once, so the call to useSize7() has a real change to run
    // and isScaling() holds when the press begins.
    scale->ResetSize1();
    scale->useSize7();
    ASSERT_TRUE(scale->isScaling());
    down();
    run(0.5f);
    EXPECT_EQ(manager->mProgress, M::IDLE) << "a press on a scaling item is no catch";
    EXPECT_TRUE(c->isProgressNEUTRAL());
    EXPECT_FALSE(c->useCatch());
    up();
    run(1.0f);
    ASSERT_FALSE(scale->isScaling());
    // No flight wrote the scale.
    expectNear(o->transform().localScale(), info->gSize7(), 1e-6f);

    // A change that begins during the press refuses the catch as well.
    down();
    // Stops short of the 0.2 s limit, so the change starts while the press is still being timed.
    // The next 0.3 s carry the press past the limit, where the catch has to look at the scaling
    // again.
    run(0.1f);
    scale->useSize1();
    run(0.3f);
    EXPECT_EQ(manager->mProgress, M::IDLE);
    EXPECT_TRUE(c->isProgressNEUTRAL());
    EXPECT_EQ(root->findChild("PutTargetObjS"), nullptr) << "no flight began";
    up();
    run(1.1f);
    ASSERT_FALSE(scale->isScaling());
    expectNear(o->transform().localScale(), info->gSize1(), 1e-6f);
    // Once the change is over the item is caught as ever.
    catchIt(o);
}

TEST_F(CatchTest, AFigureBoxHangsOnTheNetFacingAwayFromIt) {
    for (float yaw : {200.0f, 90.0f}) {
        Object* holder = world.createObject("WireNet", root);
        holder->transform().setPosition({0, 0, 1.5f});
        holder->transform().setEulerAngles({0, yaw, 0});
        Object* net = wall("WireNetPutCollider", 1.5f, "Untagged", holder);
        // The wall inherits the holder's turn, and at a yaw of 90 it would show the ray only its
        // 0.01 edge. Resetting its world rotation keeps the broad face towards the camera while
        // the holder keeps the yaw under test.
        net->transform().setRotation(kIdentityRotation);
        Object* o = item("FigureBox", CsItemInfo::FIGURE_BOX, {0, 0, 0.5f});
        catchIt(o);
        release(o);
        EXPECT_EQ(o->parent(), root);
        EXPECT_NEAR(o->transform().eulerAngles().y,
                    CsItemFigureBoxControlPosWireNet::TurnedYaw(yaw), 1e-2f);
        // The turn is a half circle wrapped into 0 to 360: 200 + 180 = 380 gives 20, and 90 + 180
        // gives 270.
        EXPECT_NEAR(CsItemFigureBoxControlPosWireNet::TurnedYaw(yaw), yaw == 200 ? 20 : 270, 1e-4f);
        // Clears net and box off the ray, so the second pass meets only its own.
        holder->destroy();
        o->destroy();
        frame();
    }
}

TEST_F(CatchTest, AHatFitsOntoTheHeadAtTheFiguresScaleAndFollowsTheBone) {
    // Half a metre below the ray, so the figure's own box does not cover the fitting collider.
    Object* figure = item("Figure", CsItemInfo::FIGURE, {0, -0.5f, 1.5f});
    figure->getComponent<CsItemInfo>()->SetModelSizeTypeNow(CsItemInfo::SIZE7);
    Object* head = world.createObject("Head", figure);
    head->transform().setPosition({0, 0, 1.5f});
    Object* holder = world.createObject("EquipGuide", head);
    hangOn(holder, head);
    Object* point = world.createObject("HeadPoint", holder);
    point->transform().setPosition({0, 0.01f, 1.5f});
    point->transform().setEulerAngles({0, 45, 0});
    Object* collider = wall("EquipCollider", 1.4f, "Untagged", point);
    (void)collider;
    Object* hat = item("Hat", CsItemInfo::EQUIPMENT, {0, 0, 0.5f});
    catchIt(hat);
    release(hat);
    EXPECT_EQ(hat->parent(), head);
    // The hat lands on the fitting point at depth 1.5, not on the collider at 1.4 that the ray
    // hit.
    expectNear(hat->transform().position(), {0, 0.01f, 1.5f}, 1e-5f);
    EXPECT_NEAR(hat->transform().eulerAngles().y, 45, 1e-3f);
    // Lossy scale is checked because the hat now hangs under the head. Its record follows the
    // figure's SIZE7 and not the SIZE1 it was built with.
    expectNear(hat->transform().lossyScale(), Vec3(1.0f / 7), 1e-6f);
    EXPECT_EQ(hat->getComponent<CsItemInfo>()->GetModelSizeTypeNow(), CsItemInfo::SIZE7);
    head->transform().setPosition({0.2f, 0, 1.5f});
    EXPECT_NEAR(hat->transform().position().x, 0.2f, 1e-5f);
}

// Mid-flight the figure's guides hide the fitting point (the hat left the hand): the hat still
// lands. Only a figure put away (or a point destroyed) sends it back.
TEST_F(CatchTest, AHatInFlightLandsThoughItsMarkIsHiddenAndGoesBackWhenItsFigureIsGone) {
    for (const char* lose : {"mark hidden", "figure off", "mark destroyed"}) {
        SCOPED_TRACE(lose);
        Object* figure = item("Figure", CsItemInfo::FIGURE, {0, -0.5f, 1.5f});
        Object* head = world.createObject("Head", figure);
        head->transform().setPosition({0, 0, 1.5f});
        Object* holder = world.createObject("EquipGuide", head);
        hangOn(holder, head);
        Object* point = world.createObject("HeadPoint", holder);
        point->transform().setPosition({0, 0.01f, 1.5f});
        wall("EquipCollider", 1.4f, "Untagged", point);
        Object* hat = item("Hat", CsItemInfo::EQUIPMENT, {0, 0, 0.5f});
        catchIt(hat);
        up();
        auto* mover = hat->getComponent<CsItemEquipControlPosFigure>();
        // The move starts only some frames after the lift, once the release has been decided, so
        // its start is awaited instead of assumed.
        for (int i = 0; i < 100 && !mover->isProgressEquipMove(); ++i) {
            frame();
        }
        ASSERT_TRUE(mover->isProgressEquipMove());
        frame();
        ASSERT_TRUE(mover->isProgressEquipMove()) << "still on its way";
        const std::string how = lose;
        if (how == "mark hidden") {
            point->setActive(false);
        } else if (how == "figure off") {
            figure->setActive(false);
        } else {
            point->destroy();
        }
        // The finger is already up; the call serves to wait until the interrupted move has ended
        // one way or the other.
        release(hat);
        if (how == "mark hidden") {
            EXPECT_EQ(hat->parent(), head);
            expectNear(hat->transform().position(), {0, 0.01f, 1.5f}, 1e-5f);
        } else {
            EXPECT_EQ(hat->parent(), root);
            expectNear(hat->transform().position(), {0, 0, 0.5f}, 1e-5f);
        }
        hat->destroy();
        figure->destroy();
        frame();
    }
}

TEST_F(CatchTest, AFigureReleasedOverItsOwnBoxGoesBackInsideAndIsRemoved) {
    Object* box = item("FigureBox", CsItemInfo::FIGURE_BOX, {0, 0, 1.5f});
    Object* out = world.createObject("AppearOut", box);
    // The way back has two stages: first to this point, 0.2 in front of the box's centre, then on
    // to the inner point at the centre itself.
    out->transform().setPosition({0, 0, 1.3f});
    Object* in = world.createObject("AppearIn", box);
    in->transform().setPosition({0, 0, 1.5f});
    Object* figure = item("Figure", CsItemInfo::FIGURE, {0, 0, 0.5f});
    // As the box hands them over when it builds its figures.
    auto* figureInfo = figure->getComponent<CsItemInfo>();
    figureInfo->SetModelBoxObject(box);
    figureInfo->SetAppearTransOut(out);
    figureInfo->SetAppearTransIn(in);
    // A Ref turns empty once its object is destroyed, which a plain pointer could not show.
    const Ref<Object> ref = figure->selfRef();
    catchIt(figure);
    up();
    run(0.5f);
    auto* mover = figure->getComponent<CsItemFigureControlReturnBox>();
    // Half a second after the lift the first stage is running; the run below leaves time for the
    // second stage and the removal.
    ASSERT_TRUE(mover->isProgressMyBoxFrontMove()) << "its own colliders do not hide the box";
    run(2.5f);
    EXPECT_FALSE(ref);
    EXPECT_TRUE(box->activeInHierarchy());
}

TEST_F(CatchTest, AnItemThrownIntoTheDestroyBoxIsRemoved) {
    wall("ItemDestroyBox", 1.5f);
    Object* o = item("Ornament", CsItemInfo::ORNAMENT, {0, 0, 0.5f});
    const Ref<Object> ref = o->selfRef();
    catchIt(o);
    release(o);
    EXPECT_FALSE(ref) << "destroyed with its hierarchy";
    EXPECT_EQ(manager->mProgress, M::IDLE);
}

// The release decision: held kind × what the ray shows → the first target tried.
TEST(ReleaseDecisionTest, EachKindGoesToTheTargetItMayUse) {
    using V = M::ReleaseView;
    // The flags stand, in order, for a fitting point, the figure's own box, a net, the destroy
    // box, a plate and a plane. Several views also set later flags, so a kind that may not use the
    // first target shows where it falls through to.
    const V equip{true, false, false, false, false, true};
    const V ownBox{false, true, false, false, false, true};
    const V net{false, false, true, false, false, false};
    const V destroy{false, false, false, true, true, true};
    const V plate{false, false, false, false, true, true};
    const V plane{false, false, false, false, false, true};
    const V sky{};
    // For example, an ornament over somebody's box skips to the plane behind it, and a figure over
    // the destroy box is not destroyed but goes to the plate. A figure box over a fitting point is
    // sent back although a plane is visible.
    const std::vector<std::tuple<Kind, V, M::eRELEASE>> cases = {
        {CsItemInfo::FIGURE, equip, M::RELEASE_EQUIP},
        {CsItemInfo::EQUIPMENT, equip, M::RELEASE_EQUIP},
        {CsItemInfo::FIGURE_BOX, equip, M::RELEASE_REVERSE},
        {CsItemInfo::FIGURE, ownBox, M::RELEASE_RETURN_BOX},
        {CsItemInfo::ORNAMENT, ownBox, M::RELEASE_ARKIT_PLANE},
        {CsItemInfo::FIGURE_BOX, net, M::RELEASE_WIRENET},
        {CsItemInfo::FIGURE, net, M::RELEASE_REVERSE},
        {CsItemInfo::ORNAMENT, destroy, M::RELEASE_DESTROY},
        {CsItemInfo::FIGURE_BOX, destroy, M::RELEASE_DESTROY},
        {CsItemInfo::FIGURE, destroy, M::RELEASE_ORNAMENT_PLANE},
        {CsItemInfo::SEAL, plate, M::RELEASE_ORNAMENT_PLANE},
        {CsItemInfo::WIRENET, plate, M::RELEASE_REVERSE},
        {CsItemInfo::ITEM_BOX, plate, M::RELEASE_REVERSE},
        {CsItemInfo::EQUIPMENT, plate, M::RELEASE_REVERSE},
        {CsItemInfo::WIRENET, plane, M::RELEASE_ARKIT_PLANE},
        {CsItemInfo::EQUIPMENT, plane, M::RELEASE_REVERSE},
        {CsItemInfo::CAMERA_SS, plane, M::RELEASE_REVERSE},
        {CsItemInfo::FIGURE, sky, M::RELEASE_REVERSE},
    };
    for (const auto& [kind, view, expected] : cases) {
        const auto order = M::ReleaseOrder(kind, view);
        // Has to be fatal, because front() and back() on an empty vector are undefined.
        ASSERT_FALSE(order.empty());
        EXPECT_EQ(order.front(), expected) << "kind " << kind;
        // Sending the item back closes every order, so a release whose earlier targets all refuse
        // still has somewhere to end.
        EXPECT_EQ(order.back(), M::RELEASE_REVERSE) << "kind " << kind;
    }
}

TEST_P(PutStepTest, AnItemRisesOutOfItsSlotAndStandsUp) {
    world.setFrameStep(GetParam());
    Object* slot = world.createObject("ButtonSlot0", root);
    Object* o = item("Ornament", CsItemInfo::ORNAMENT, {0.1f, 0.2f, 0.3f}, slot);
    auto* appear = o->addComponent<CsItemOrnamentPosAppear>();
    EXPECT_TRUE(appear->useAppear());
    // Starting the rise moves the item at once, before any frame: 0.03 along local z, from 0.3 to
    // 0.27. By the end z is 0.3 again, y has gained 0.05 and the item has turned by 180 degrees.
    expectNear(o->transform().localPosition(), {0.1f, 0.2f, 0.27f}, 1e-6f);
    frame();
    EXPECT_TRUE(appear->isProgressAppear()) << "its first frame does not start it again";
    // The rise must outlast one frame plus 0.5 s and be over 0.4 s later; the two checks bracket
    // its length without fixing it.
    run(0.5f);
    EXPECT_TRUE(appear->isProgressAppear());
    run(0.4f);
    EXPECT_TRUE(appear->isProgressNEUTRAL());
    expectNear(o->transform().localPosition(), {0.1f, 0.25f, 0.3f}, 1e-6f);
    expectNear(o->transform().localEulerAngles(), {0, 180, 0}, 1e-3f);
    EXPECT_EQ(o->parent(), slot);
}

// Runs each parameterised test at 30, 60 and 240 frames a second, so an end pose that depended on
// the size of the last step would fail in at least one of them.
INSTANTIATE_TEST_SUITE_P(FrameSteps, PutStepTest,
                         ::testing::Values(1.0f / 30, 1.0f / 60, 1.0f / 240));

// The sample figure and the sample hat, as the build made them.
class SampleFittingTest : public CatchTest {
protected:
    void SetUp() override {
        // The component types are registered first, so that they are known before templates built
        // from them are loaded and instantiated.
        registerAppComponents();
        CatchTest::SetUp();
        AssetBundleManager::of(world).Initialize("https://127.0.0.1:1/apps/pelmoras/", 1);
        for (const char* bundle : {"item_00101", "item_00201"}) {
            auto loaded = world.service<Platform>().bundles().loadFromFile(
                std::string(PELMORAS_CONTENT_DIR) +
                "/apps/pelmoras/assetbundles_ver1.2.0/android/item/" + bundle);
            // A fatal failure in SetUp keeps the test body from running, so no test goes on
            // without its bundles.
            ASSERT_TRUE(loaded.ok()) << bundle;
        }
    }

    // An item from `bundle`'s template `name` at `at`, put down at the collector scale `size`.
    Object* sample(const char* bundle, const char* name, Vec3 at, CsItemInfo::eMODELSIZETYPE size,
                   bool put) {
        auto templ = AssetBundleManager::of(world).GetTemplate(bundle, name);
        // The function returns a value, so a fatal assertion cannot be used here. The failure is
        // recorded, null is returned, and the caller has to check it before use.
        EXPECT_NE(templ, nullptr) << bundle << " " << name;
        if (templ == nullptr) {
            return nullptr;
        }
        Object* o = world.instantiate(*templ, root);
        auto* info = o->getComponent<CsItemInfo>();
        // Must come before the scale is set below, which is read back from the size recorded here.
        info->SetModelSizeTypeNow(size);
        info->SetFirstPut(put);
        o->transform().setLocalPosition(at);
        o->transform().setLocalScale(info->GetModelSizeTypeNowScale());
        manager->SetupItem(*o);
        return o;
    }

    void aimAt(Vec3 target) {
        // The target's position serves directly as a direction, which holds only because the
        // camera stays at the origin; a target at the origin itself has no direction. The frame
        // afterwards lets the ray follow the new aim.
        camera->object().transform().setRotation(lookRotation(normalize(target), axis::up));
        frame();
    }

    // The figure's head mark: the fitting point an item for the head lands on.
    static Object* headMark(Object* figure) {
        auto* key = figure->getComponent<CsModelKeyObject>();
        auto* guides = key->ObjEquipGuideManager->getComponent<CsEquipGuideManager>();
        // Takes the first group of category 0 and yields null if there is none. The figure needs
        // its key object with the guide manager set, since neither is checked on the way.
        for (const sGUIDEGROUP& entry : guides->GuideGroup) {
            if (entry.mCategory == 0) {
                return entry.mObj.get();
            }
        }
        return nullptr;
    }
};

TEST_F(SampleFittingTest, TheHatIsFittedOnTopOfTheSampleFiguresHeadAndFollowsIt) {
    Object* figure =
        sample("item_00101", "Figure01A_Template", {0, -0.3f, 0.8f}, CsItemInfo::SIZE7, true);
    Object* hat = sample("item_00201", "Model", {0.1f, 0, 0.5f}, CsItemInfo::SIZE1, false);
    ASSERT_NE(figure, nullptr);
    ASSERT_NE(hat, nullptr);
    frame();
    Object* head = figure->getComponent<CsPelmorasBoneSetUp>()->Head.get();
    ASSERT_NE(head, nullptr);
    Object* mark = headMark(figure);
    ASSERT_NE(mark, nullptr);
    EXPECT_FALSE(mark->activeInHierarchy()) << "shown only while equipment is carried";
    // The top of the head: the head bone's end, 0.2 of the figure's 1.6 above its start.
    const Vec3 top = head->transform().transformPoint({0, 0.2f, 0});
    expectNear(mark->transform().position(), top, 1e-5f);

    // Aims at the hat's hold point, since the hat stands off the camera's axis and a press at the
    // screen centre would otherwise miss it.
    aimAt(hat->findChild("PlayerHoldPos")->transform().position());
    catchIt(hat);
    // Comes after the catch because the mark is hidden until equipment is carried; before that
    // there would be nothing for the ray to hit.
    aimAt(mark->transform().position());
    EXPECT_TRUE(mark->activeInHierarchy());
    frame();  // the ray of the next frame sees the mark that was just shown
    EXPECT_NE(ray->GetAllHitObject("EquipCollider"), nullptr);
    release(hat);

    auto* info = hat->getComponent<CsItemInfo>();
    EXPECT_EQ(hat->parent(), head);
    expectNear(hat->transform().position(), top, 1e-4f);
    EXPECT_EQ(info->GetModelSizeTypeNow(), CsItemInfo::SIZE7);
    expectNear(hat->transform().lossyScale(), info->GetModelSizeTypeScale(CsItemInfo::SIZE7),
               1e-5f);
    // The hat was made with its first put still to come, and being fitted on a head counts as that
    // put.
    EXPECT_TRUE(info->FirstPut());
    expectNear(hat->transform().up(), head->transform().up(), 1e-4f);

    // A nod of the head carries the hat along with the fitting point.
    head->transform().setLocalEulerAngles({25, 0, 10});
    const Vec3 moved = mark->transform().position();
    // Guards the checks below from passing on a head that did not move. At a scale of 1/7 the mark
    // is about 0.029 from the bone's start, so from an unrotated head this nod shifts it by about
    // 0.013, well over the limit.
    EXPECT_GT(distance(moved, top), 0.005f);
    expectNear(hat->transform().position(), moved, 1e-4f);
    expectNear(hat->transform().up(), head->transform().up(), 1e-4f);
}

}  // namespace
}  // namespace pel::app
