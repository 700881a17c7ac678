#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/placement/cs_camera_raycast.h"
#include "app/posing/cs_ik_guide.h"
#include "app/posing/cs_mode_pose_control_ik.h"
#include "app/posing/cs_pose_file_query.h"
#include "engine/core/object.h"
#include "engine/core/object_format.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "tests/posing/posing_fixture.h"
#include "tools/figures/content.h"

namespace pel::app::testing {

// A generated figure (the first variant of a figure box bundle) standing at the origin, a
// camera with the centre ray and the scene's pose drag.
class PosedFigure {
public:
    explicit PosedFigure(World& w, const std::string& bundle = "item_00101") : world(w) {
        registerOnce();
        Object* eye = world.createObject("Main Camera");
        eye->setTag("MainCamera");
        camera = eye->addComponent<render::Camera>();
        camera->setNearClipPlane(0.05f);
        Object* system = world.createObject("System");
        ray = system->addComponent<CsCameraRaycast>();
        drag = system->addComponent<CsModePoseControlIK>();
        drag->CameraRaycast = ray->selfRef<CsCameraRaycast>();
        auto files = figures::buildBundle(bundle);
        EXPECT_TRUE(files) << (files ? "" : files.error().message);
        for (const figures::BundleFile& f : *files) {
            if (f.kind == "template" && f.asset.ends_with("_Template")) {
                auto tree = loadTemplate(
                    world, std::string_view(reinterpret_cast<const char*>(f.bytes.data()),
                                            f.bytes.size()));
                EXPECT_TRUE(tree) << (tree ? "" : tree.error().message);
                figure = world.adopt(std::move(*tree));
                break;
            }
        }
        EXPECT_NE(figure, nullptr);
        frame();
    }

    void frame() { world.runFrame(world.frameStep()); }

    CsIKGuideControlManager* guides() const {
        const Object* holder = figure->findChild("IKGuideManager");
        return holder != nullptr ? holder->getComponent<CsIKGuideControlManager>() : nullptr;
    }
    Object* bone(std::string_view name) const {
        Object* found = nullptr;
        visit(*figure, [&](Object& o) {
            if (found == nullptr && o.name() == name &&
                o.getComponent<CsIKGuideBone>() == nullptr &&
                !o.isChildOf(*figure->findChild("IKGuideAll"))) {
                found = &o;
            }
        });
        return found;
    }
    // The handle standing for `boneName`; `nth` counts handles of the same bone.
    Object* handle(std::string_view boneName, int nth = 0) const {
        Object* found = nullptr;
        const Object* target = bone(boneName);
        visit(*figure, [&](Object& o) {
            const auto* link = o.getComponent<CsIKGuideBone>();
            if (found == nullptr && link != nullptr && link->Bone.get() == target && nth-- == 0) {
                found = &o;
            }
        });
        return found;
    }
    std::vector<Object*> allHandles() const {
        return figure->getComponent<CsPoseFileQuery>() != nullptr ? live(*figure)
                                                                  : std::vector<Object*>{};
    }

    // Drags `guide` so that it ends at `to`: the camera looks at the handle from `distance`
    // away along a direction across the move, so `to` lies at the handle's depth.
    void dragTo(Object* guide, Vec3 to, float distance = 1.0f) {
        ASSERT_NE(guide, nullptr);
        const Vec3 from = guide->transform().position();
        const Vec3 move = to - from;
        Vec3 across = glm::cross(move, Vec3{0, 1, 0});
        if (glm::length(across) < 1e-4f) {
            across = glm::cross(move, Vec3{1, 0, 0});
        }
        across = glm::normalize(across);
        // Look from the side the figure faces (+z) or from its side, whichever the cross gives.
        if (across.z < 0 || (std::abs(across.z) < 1e-4f && across.x > 0)) {
            across = -across;
        }
        Transform& eye = camera->object().transform();
        eye.setPosition(from + across * distance);
        eye.lookAt(from);
        frame();
        auto& input = world.service<input::Input>();
        const Vec2 centre = input.screenSize() * 0.5f;
        input.pointerDown(0, centre);
        frame();
        frame();
        ASSERT_EQ(drag->mObjGuide.get(), guide);
        const Vec3 screen = camera->worldToScreenPoint(to);
        const Vec2 end{screen.x, screen.y};
        // A few steps, as a finger would move.
        for (int i = 1; i <= 4; ++i) {
            input.pointerMove(0, centre + (end - centre) * (float(i) / 4));
            frame();
        }
        input.pointerUp(0, end);
        frame();
    }

    World& world;
    render::Camera* camera = nullptr;
    CsCameraRaycast* ray = nullptr;
    CsModePoseControlIK* drag = nullptr;
    Object* figure = nullptr;

private:
    template <class F>
    static void visit(Object& o, F&& f) {
        f(o);
        for (const auto& c : o.children()) {
            visit(*c, f);
        }
    }
    static std::vector<Object*> live(const Object& root) {
        std::vector<Object*> out;
        for (const auto& h : root.getComponent<CsPoseFileQuery>()->GetIKGuideHead()) {
            if (h.get() != nullptr) {
                out.push_back(h.get());
            }
        }
        return out;
    }
};

}  // namespace pel::app::testing
