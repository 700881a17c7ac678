/*
 * Builds a running pose studio for tests: a simulated AR room, the studio scene, and a figure
 * loaded from an asset bundle, all in one World. Tests then act as a user would, aiming the AR
 * camera, pressing fingers and switching modes, and read the results back through lookups by
 * object name. The aiming, finger and mode helpers run a frame after their change, so the next
 * line of a test sees its effect. The lookups search the figure's tree only, not the scene around
 * it.
 */
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/items/cs_model_key_object.h"
#include "app/items/cs_pelmora_mode.h"
#include "app/posing/cs_blend_sp_manager_controller.h"
#include "app/posing/cs_facial_guide.h"
#include "app/posing/cs_faicial_blend_shape_control.h"
#include "app/posing/cs_model_parts_switch.h"
#include "app/posing/cs_pose_mode.h"
#include "engine/ar/ar_service.h"
#include "engine/ar/environment.h"
#include "engine/assets/bundle.h"
#include "engine/assets/bundle_assets.h"
#include "engine/core/object.h"
#include "engine/core/object_format.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/platform/platform.h"
#include "engine/render/renderers.h"

namespace pel::app::testing {

// The shipped pose studio scene (the camera with the blend-shape editor, the centre ray, the
// facial-type buttons and the parts switch) with a sample figure of the built content standing
// at the origin, facing the camera's side (+z).
class FacialStudio {
public:
    // The room and AR support are set before the scene loads, and the scene before the figure is
    // added. Failed steps are reported with EXPECT because gtest's ASSERT macros cannot be used in
    // a constructor.
    explicit FacialStudio(const std::string& bundle = "item_00102",
                          const std::string& figureTemplate = "Figure02A_Template") {
        // A static initialiser runs once per process, so the components are registered a single
        // time however many studios the tests create.
        static const bool registered = [] {
            registerAppComponents();
            return true;
        }();
        (void)registered;
        // The simulated AR device carries the camera, as in the program.
        auto& ar = world.service<ar::ArService>();
        auto room = ar::loadEnvironmentFile(std::filesystem::path(PELMORAS_SOURCE_DIR) /
                                            "data/ar/room.json");
        EXPECT_TRUE(room) << (room ? "" : room.error().message);
        ar.setEnvironment(*room);
        ar.setSupport(ar::ArSupport::Ready, 0);
        (void)ar.checkAvailability();
        world.setSceneFolder(std::filesystem::path(PELMORAS_SOURCE_DIR) / "data/scenes");
        EXPECT_TRUE(world.loadSceneNow("PoseStudio"));
        auto read =
            assets::Bundle::fromFile(std::filesystem::path(PELMORAS_CONTENT_DIR) /
                                     "apps/pelmoras/assetbundles_ver1.2.0/android/item" / bundle);
        EXPECT_TRUE(read) << (read ? "" : read.error().message);
        auto added = world.service<Platform>().bundles().add(*read);
        EXPECT_TRUE(added) << (added ? "" : added.error().message);
        auto source = read->asset(figureTemplate, assets::AssetKind::Template);
        EXPECT_TRUE(source.has_value()) << figureTemplate;
        auto scope = world.service<assets::BundleAssets>().scope(*read);
        auto tree = loadTemplate(world, source->text(), &scope);
        EXPECT_TRUE(tree) << (tree ? "" : tree.error().message);
        figure = world.adopt(std::move(*tree));
        // The mode component goes on the figure's root, where the tests look it up.
        figure->addComponent<CsPelmoraMode>();
        editor = world.findComponent<CsBlendSPManagerController>();
        EXPECT_NE(editor, nullptr);
        frames(2);
    }

    void frames(int count = 1) { world.runFrames(count); }
    void seconds(float s) { world.runSeconds(s); }

    // The AR camera at `from`, its centre ray through `to`.
    void look(Vec3 from, Vec3 to) {
        // Pitch is positive when the target lies below the camera, and yaw is 0 towards +z. From
        // 0.35 in front of a target at the same height, the offset is (0, 0, -0.35), giving pitch
        // 0 and yaw 180.
        const Vec3 d = to - from;
        const float across = std::hypot(d.x, d.z);
        world.service<ar::ArService>().setCameraPose(ar::CameraPose::fromAngles(
            from, glm::degrees(std::atan2(-d.y, across)), glm::degrees(std::atan2(d.x, d.z)), 0));
        frames();
    }
    // From in front of the figure, `distance` away.
    void look(const Object* target, float distance = 0.35f) {
        // A fatal assertion leaves only this helper; the calling test goes on with the camera
        // where it was.
        ASSERT_NE(target, nullptr);
        const Vec3 at = target->transform().position();
        look(at + Vec3{0, 0, distance}, at);
    }

    Vec2 centre() { return world.service<input::Input>().screenSize() * 0.5f; }
    // 80% of the width at mid-height: on a screen 1000 wide, 500 + 300 = 800. The left counterpart
    // is at 200.
    Vec2 rightHalf() { return centre() + Vec2{centre().x * 0.6f, 0}; }
    Vec2 leftHalf() { return centre() - Vec2{centre().x * 0.6f, 0}; }
    void down(Vec2 at, int finger = 0) {
        world.service<input::Input>().pointerDown(finger, at);
        frames();
    }
    void up(Vec2 at, int finger = 0) {
        world.service<input::Input>().pointerUp(finger, at);
        frames();
    }
    // Press and release fall in separate frames, two in all. For a held touch, call down, let time
    // pass with seconds, then call up.
    void tap(Vec2 at) {
        down(at);
        up(at);
    }
    void mode(CsPelmoraMode::ePELMORAMODE m) {
        ASSERT_TRUE(SetFigureMode(*figure, m).ok());
        frames();
    }

    // The first object of that name in the figure, active or not.
    Object* named(std::string_view name) const { return find(*figure, name, false); }
    // The first active one.
    Object* active(std::string_view name) const { return find(*figure, name, true); }
    // Finds hidden objects too, so the renderer of a face not currently shown can be read. Null
    // when either the object or the component is missing.
    template <class T>
    T* on(std::string_view name) const {
        Object* o = named(name);
        return o != nullptr ? o->getComponent<T>() : nullptr;
    }
    // Marks of different facial types can share a name, so only active objects are searched: this
    // gives the mark being shown, or null when none is.
    CsFaicialBlendShapeControl* mark(std::string_view name) const {
        Object* o = active(name);
        return o != nullptr ? o->getComponent<CsFaicialBlendShapeControl>() : nullptr;
    }
    CsFacialGuideManager* facial() const { return on<CsFacialGuideManager>("FacialGuideManager"); }
    CsModelPartsSwitchGuideManager* parts() const {
        return on<CsModelPartsSwitchGuideManager>("PartsSwitchGuideManager");
    }
    render::SkinnedMeshRenderer* face(std::string_view mesh = "Face") const {
        return on<render::SkinnedMeshRenderer>(mesh);
    }
    // A missing renderer gives -1, so that it cannot pass for a shape resting at 0.
    float weight(std::string_view mesh, std::string_view shape) const {
        const render::SkinnedMeshRenderer* r = face(mesh);
        return r != nullptr ? r->blendShapeWeight(r->blendShapeIndex(shape)) : -1.0f;
    }

    // Owns the scene and the figure; the two pointers below refer to objects inside it and are
    // valid only while they exist there.
    World world;
    Object* figure = nullptr;
    CsBlendSPManagerController* editor = nullptr;

private:
    // Depth first, the object itself before its children, so the first match in tree order wins.
    // With activeOnly an inactive object ends its whole branch, since nothing below it can be
    // active in the hierarchy.
    static Object* find(Object& o, std::string_view name, bool activeOnly) {
        if (activeOnly && !o.activeInHierarchy()) {
            return nullptr;
        }
        if (o.name() == name) {
            return &o;
        }
        for (const auto& c : o.children()) {
            if (Object* found = find(*c, name, activeOnly)) {
                return found;
            }
        }
        return nullptr;
    }
};

}  // namespace pel::app::testing
