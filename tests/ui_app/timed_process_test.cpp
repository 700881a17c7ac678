#include "app/ui/timed_process.h"

#include <gtest/gtest.h>

#include "engine/core/world.h"

namespace pel::testing {

using namespace pel::app;
namespace {

struct Owner : Component {};

TEST(TimedProcess, CallsEachFrameThenOnceAtTheEnd) {
    World world;
    world.setFrameStep(0.25f);
    auto* owner = world.createObject("O")->addComponent<Owner>();
    world.runFrame(0.25f);  // a frame has passed: deltaTime is 0.25
    std::vector<std::pair<float, float>> calls;
    owner->startRoutine(
        anim::TimedProcess(world, 1.0f, [&calls](float e, float d) { calls.emplace_back(e, d); }));
    world.runFrames(6);
    EXPECT_EQ(calls, (std::vector<std::pair<float, float>>{
                         {0.0f, 1.0f}, {0.25f, 1.0f}, {0.5f, 1.0f}, {0.75f, 1.0f}, {1.0f, 1.0f}}));
}

TEST(TimedProcess, AnimationsLandExactlyOnTheirTarget) {
    struct Case {
        Vec3 from;
        Vec3 to;
        anim::Blend blend;
    };
    const Case cases[] = {
        {Vec3(0), Vec3(1.5f), anim::Blend::Spherical},  // from zero: linear
        {Vec3(1), Vec3(8), anim::Blend::Linear},
        {Vec3(1, 0, 0), Vec3(0, 0, 2), anim::Blend::Spherical},
    };
    for (const Case& c : cases) {
        World world;
        Object* o = world.createObject("Mark");
        auto* owner = o->addComponent<Owner>();
        o->transform().setLocalScale(c.from);
        world.runFrame(world.frameStep());
        RoutineHandle h = owner->startRoutine(anim::ScaleTo(Ref<Object>(o), c.to, 0.3f, c.blend));
        world.runFrames(5);
        Vec3 mid = o->transform().localScale();
        EXPECT_NE(mid, c.to);
        EXPECT_GT(glm::length(mid - c.from), glm::length(c.to - c.from) * 0.5f)
            << "moving toward the target by elapsed / duration starts fast";
        world.runSeconds(0.5f);
        EXPECT_FALSE(h.running());
        EXPECT_EQ(o->transform().localScale(), c.to);
    }
    // Spherical: the direction turns along the arc, the length changes linearly.
    Vec3 halfway = anim::Toward(Vec3(2, 0, 0), Vec3(0, 0, 4), 0.5f, 1.0f, anim::Blend::Spherical);
    EXPECT_NEAR(glm::length(halfway), 3.0f, 1e-4f);
    EXPECT_NEAR(halfway.x, halfway.z, 1e-4f);
}

TEST(TimedProcess, AnObjectDestroyedOnTheWayEndsTheAnimation) {
    World world;
    Object* owner = world.createObject("Owner");
    auto* component = owner->addComponent<Owner>();
    Object* moved = world.createObject("Window");
    RoutineHandle h =
        component->startRoutine(anim::MoveTo(Ref<Object>(moved), Vec3(0, 10, 0), 1.0f));
    world.runFrames(3);
    moved->destroy();
    world.runFrames(3);
    EXPECT_FALSE(h.running());
}

}  // namespace
}  // namespace pel::testing
