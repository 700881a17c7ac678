/*
 * Checks which reticle image is shown for the kind of item held and the object the ray meets. The
 * fixture adds a reticle canvas to the camera and ray caster of RayTest, and both components ask
 * the same HeldItem, so setting its kind changes the answer for both. look() stages one situation,
 * runs a frame and turns the active images into a short word, which the table test compares row by
 * row. Two further tests cover an empty ray and a missing controller.
 */
#include <string>
#include <vector>

#include "app/placement/cs_reticle_obj_hit.h"
#include "engine/ui/graphic.h"
#include "tests/placement/placement_fixture.h"

namespace pel::app::testing {
namespace {

using K = CsItemInfo::eMODEL_TYPE;

// What the ray meets nearest: an object's name and tag.
struct Target {
    // The two are separate because some targets react by tag and others by name while staying
    // "Untagged".
    const char* name;
    const char* tag;
};

class ReticleTest : public RayTest {
protected:
    void SetUp() override {
        // Creates the ray caster and held item that the reticle is connected to below.
        RayTest::SetUp();
        Object* canvas = world.createObject("CanvasReticle");
        reticle = canvas->addComponent<CsReticleObjHit>();
        reticle->CameraRaycast = ray->selfRef<CsCameraRaycast>();
        reticle->ItemAllPosManager = held->selfRef<CsHoldItemQuery>();
        reticle->ImgReticleNormal = image("ImgReticleNormal", canvas);
        reticle->ImgReticleHit = image("ImgReticleHit", canvas);
        reticle->ImgBoxInEnabled = image("ImgBoxInEnabled", canvas);
        viewfinder = world.createObject("ObjViewfinder", canvas);
        reticle->ObjViewfinder = viewfinder->selfRef();
    }

    Ref<ui::Image> image(const std::string& name, Object* parent) {
        // Hands back a reference to the image component; its object, reached through it, is what
        // gets switched on and off.
        return world.createObject(name, parent)->addComponent<ui::Image>()->selfRef<ui::Image>();
    }

    // Shows the reticle for `held` aimed at `nearest` (with the destroy box far behind when
    // asked): "hit", "normal" or "viewfinder".
    std::string look(K kind, Target nearest, bool destroyBoxBehind) {
        // Both walls stand on the ray, the target's face at 1 m and the destroy box's at 8 m. The
        // target is therefore always nearest, and the destroy box counts only if the reticle looks
        // past the first hit.
        held->kind = kind;
        Object* front = wall(nearest.name, 1.0f, nullptr, nearest.tag);
        Object* box = destroyBoxBehind ? wall("ItemDestroyBox", 8.0f) : nullptr;
        frame();
        // The words are joined without a separator, because images can be on together: a reaction
        // gives "hitnormal", with the hit image shown in addition to the normal one. "viewfinder"
        // alone means that both others are off.
        std::string shown = reticle->ImgReticleHit->object().activeSelf() ? "hit" : "";
        if (reticle->ImgReticleNormal->object().activeSelf()) {
            shown += "normal";
        }
        if (viewfinder->activeSelf()) {
            shown += "viewfinder";
        }
        EXPECT_FALSE(reticle->ImgBoxInEnabled->object().activeSelf());
        // Removed again so that the next row's ray does not meet this row's objects.
        front->destroy();
        if (box != nullptr) {
            box->destroy();
        }
        return shown;
    }

    CsReticleObjHit* reticle = nullptr;
    Object* viewfinder = nullptr;
};

TEST_F(ReticleTest, WhatReactsDependsOnTheHeldItemKind) {
    const Target box{"FigureBox", "PelmoraBox"};
    const Target figure{"Body", "Pelmora"};
    const Target splay{"SplayMenu", "UISplay"};
    const Target slot{"ButtonBase", "Untagged"};
    const Target guide{"IKGuide_LeftHand", "Untagged"};
    const Target dialog{"BtnPoseLoadNumMarkPrev", "Untagged"};
    const Target equip{"EquipCollider", "Untagged"};
    const Target net{"WireNetPutCollider", "Untagged"};
    const Target wallTarget{"Wall", "Untagged"};
    // One character longer than the slot's name and expected not to react, which shows that this
    // name is compared whole and not as a prefix.
    const Target almost{"ButtonBase2", "Untagged"};

    struct Case {
        K held;
        Target nearest;
        bool destroyBoxBehind;
        const char* shown;
    };
    // Rows with a plain wall and the destroy box behind it separate the kinds that can be thrown
    // away from those that cannot: ORNAMENT, SEAL and FIGURE_BOX react through the wall, FIGURE
    // and DUMMY do not. CAMERA_SS shows the viewfinder for whatever it meets here, and SPLAY and
    // ITEM_BOX stay normal even at targets that react for DUMMY.
    const std::vector<Case> cases{
        {K::DUMMY, box, false, "hitnormal"},
        {K::DUMMY, figure, false, "hitnormal"},
        {K::DUMMY, splay, false, "hitnormal"},
        {K::DUMMY, slot, false, "hitnormal"},
        {K::DUMMY, guide, false, "hitnormal"},
        {K::DUMMY, dialog, false, "hitnormal"},
        {K::DUMMY, net, false, "hitnormal"},
        {K::DUMMY, almost, false, "normal"},
        {K::DUMMY, wallTarget, true, "normal"},
        {K::DUMMY, equip, false, "normal"},
        {K::FIGURE, box, false, "hitnormal"},
        {K::FIGURE, figure, false, "normal"},
        {K::FIGURE, wallTarget, true, "normal"},
        {K::ORNAMENT, wallTarget, true, "hitnormal"},
        {K::ORNAMENT, wallTarget, false, "normal"},
        {K::EQUIPMENT, equip, false, "hitnormal"},
        {K::EQUIPMENT, box, false, "normal"},
        {K::SEAL, wallTarget, true, "hitnormal"},
        {K::SEAL, net, false, "normal"},
        {K::FIGURE_BOX, net, false, "hitnormal"},
        {K::FIGURE_BOX, wallTarget, true, "hitnormal"},
        {K::FIGURE_BOX, equip, false, "normal"},
        {K::CAMERA_SS, box, false, "viewfinder"},
        {K::CAMERA_SS, wallTarget, true, "viewfinder"},
        {K::SPLAY, box, true, "normal"},
        {K::ITEM_BOX, slot, true, "normal"},
    };
    for (const Case& c : cases) {
        // The rows share one comparison, so the trace names the kind and target of a failing one.
        SCOPED_TRACE(std::to_string(c.held) + " at " + c.nearest.name +
                     (c.destroyBoxBehind ? " with the destroy box behind" : ""));
        EXPECT_EQ(look(c.held, c.nearest, c.destroyBoxBehind), c.shown);
    }
}

TEST_F(ReticleTest, NothingOnTheRayShowsTheNormalReticleEvenWithTheCamera) {
    // The same kind shows the viewfinder as soon as the ray meets something, so the missing hit
    // alone decides this result.
    held->kind = K::CAMERA_SS;
    frame();
    EXPECT_TRUE(reticle->ImgReticleNormal->object().activeSelf());
    EXPECT_FALSE(reticle->ImgReticleHit->object().activeSelf());
    EXPECT_FALSE(viewfinder->activeSelf());
}

TEST_F(ReticleTest, WithoutTheControllerTheReticleIsLeftAlone) {
    reticle->ItemAllPosManager = nullptr;
    // The normal image is on in every result without the viewfinder, so a reticle that still
    // updated would switch it back on. The box in front would normally give "hitnormal", which
    // makes an update impossible to miss.
    reticle->ImgReticleNormal->object().setActive(false);
    wall("FigureBox", 1.0f, nullptr, "PelmoraBox");
    frame();
    EXPECT_FALSE(reticle->ImgReticleNormal->object().activeSelf());
    EXPECT_FALSE(reticle->ImgReticleHit->object().activeSelf() &&
                 reticle->ImgReticleNormal->object().activeSelf());
}

}  // namespace
}  // namespace pel::app::testing
