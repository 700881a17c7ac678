#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/placement/cs_camera_raycast.h"
#include "app/posing/cs_ik_guide.h"
#include "app/posing/cs_mode_pose_control_ik.h"
#include "app/posing/cs_pose_file_query.h"
#include "bench/anchor.h"
#include "engine/core/log.h"
#include "engine/core/object_format.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/renderers.h"
#include "tools/figures/content.h"

namespace {

using pel::Vec3;

constexpr int kFigures = 5;

// Five generated figures in a row, in pose mode, a camera with the centre ray and the pose
// drag; the first figure's right hand handle is under the reticle.
struct PosingScene {
    PosingScene() {
        static const bool registered = [] {
            pel::app::registerAppComponents();
            return true;
        }();
        (void)registered;
        pel::Object* eye = world.createObject("Main Camera");
        eye->setTag("MainCamera");
        camera = eye->addComponent<pel::render::Camera>();
        camera->setNearClipPlane(0.05f);
        pel::Object* system = world.createObject("System");
        auto* ray = system->addComponent<pel::app::CsCameraRaycast>();
        drag = system->addComponent<pel::app::CsModePoseControlIK>();
        drag->CameraRaycast = ray->selfRef<pel::app::CsCameraRaycast>();
        auto files = pel::figures::buildBundle("item_00101");
        std::string_view text;
        for (const auto& f : *files) {
            if (f.kind == "template" && f.asset.ends_with("_Template")) {
                text = {reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size()};
                break;
            }
        }
        for (int i = 0; i < kFigures; ++i) {
            auto tree = pel::loadTemplate(world, text);
            pel::Object* figure = world.adopt(std::move(*tree));
            figure->transform().setPosition({1.0f * static_cast<float>(i), 0, 0});
            figures.push_back(figure);
            for (auto* skin : figure->getComponentsInChildren<pel::render::SkinnedMeshRenderer>()) {
                skins.push_back(skin);
            }
        }
        world.runFrame(world.frameStep());
        // Pose mode once the group managers have started (their start hides every handle).
        for (pel::Object* figure : figures) {
            figure->findChild("IKGuideManager")
                ->getComponent<pel::app::CsIKGuideControlManager>()
                ->GuideOn();
        }
        hand = handleOf(figures.front(), "RightHand");
    }

    // Looks at the hand handle from 1 m in front (each run of the benchmark moves it).
    void aim() {
        pel::Transform& eye = camera->object().transform();
        eye.setPosition(hand->transform().position() + Vec3{0, 0, -1});
        eye.lookAt(hand->transform().position());
        world.runFrame(world.frameStep());
    }

    pel::Object* handleOf(pel::Object* figure, std::string_view bone) {
        for (const auto& h : figure->getComponent<pel::app::CsPoseFileQuery>()->GetIKGuideHead()) {
            const auto* link = h.get() ? h->getComponent<pel::app::CsIKGuideBone>() : nullptr;
            if (link != nullptr && link->Bone.get() && link->Bone->name() == bone) {
                return h.get();
            }
        }
        return nullptr;
    }

    // The joint matrices a skinned draw needs: every bone's world matrix.
    void skinning() {
        matrices.clear();
        for (auto* skin : skins) {
            for (const auto& bone : skin->bones()) {
                matrices.push_back(bone->transform().localToWorld());
            }
        }
        benchmark::DoNotOptimize(matrices.data());
    }

    pel::World world;
    pel::render::Camera* camera = nullptr;
    pel::app::CsModePoseControlIK* drag = nullptr;
    std::vector<pel::Object*> figures;
    std::vector<pel::render::SkinnedMeshRenderer*> skins;
    std::vector<pel::Mat4> matrices;
    pel::Object* hand = nullptr;
};

PosingScene& scene() {
    static PosingScene* s = [] {
        pel::log::setConsoleLevel(pel::log::Level::Error);
        return new PosingScene();
    }();
    return *s;
}

// Anchor: copying the five figures' poses (a position and a rotation per bone), the least a
// frame that shows five posed figures can do.
void BM_PoseBufferCopyFiveFigures(benchmark::State& state) {
    struct BonePose {
        Vec3 position;
        pel::Quat rotation;
    };
    std::vector<BonePose> from(67 * kFigures), to(67 * kFigures);
    pel::bench::SpeedMeter meter;
    for (auto _ : state) {
        benchmark::DoNotOptimize(from.data());
        std::memcpy(to.data(), from.data(), from.size() * sizeof(BonePose));
        benchmark::ClobberMemory();
    }
    pel::bench::recordAnchor("pose_copy", meter.bytesPerSecond(state, 1));
}
BENCHMARK(BM_PoseBufferCopyFiveFigures)->Unit(benchmark::kMicrosecond);

// One frame while a finger drags the first figure's hand handle: the pose drag, the centre
// ray, every figure's solvers (limbs, spine, look-at, fingers, hair, skirt) and the joint
// matrices of their skins.
void BM_PosingFrameFiveFigures(benchmark::State& state) {
    PosingScene& s = scene();
    auto& input = s.world.service<pel::input::Input>();
    const pel::Vec2 centre = input.screenSize() * 0.5f;
    s.aim();
    input.pointerDown(0, centre);
    s.world.runFrame(s.world.frameStep());
    s.world.runFrame(s.world.frameStep());
    if (s.drag->mProgress != 1) {
        state.SkipWithError("the drag did not start");
        return;
    }
    float phase = 0;
    pel::bench::SpeedMeter meter;
    for (auto _ : state) {
        phase += 0.05f;
        input.pointerMove(0, centre + pel::Vec2{60 * std::sin(phase), 80 * std::cos(phase)});
        s.world.runFrame(s.world.frameStep());
        s.skinning();
    }
    input.pointerUp(0, centre);
    s.world.runFrame(s.world.frameStep());
    pel::bench::reportAgainst(state, "pose_copy", meter.bytesPerSecond(state, 1));
    state.counters["figures"] = kFigures;
    state.counters["us_per_figure"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFigures,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PosingFrameFiveFigures)->Unit(benchmark::kMicrosecond);

}  // namespace
