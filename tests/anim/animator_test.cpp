// Animators on a small rig, their clips given to the loader by a resolver as a bundle would.
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/anim/animator.h"
#include "engine/core/object_format.h"
#include "engine/core/world.h"
#include "engine/ik/solver.h"
#include "tests/support/log_capture.h"

namespace pel::anim {
namespace {

// Clips by name, as the loader's resolver finds them.
class ClipShelf : public AssetResolver {
public:
    Result<std::shared_ptr<const void>> resolve(std::type_index type,
                                                std::string_view name) override {
        auto it = clips.find(std::string(name));
        if (type != typeid(AnimationClip) || it == clips.end()) {
            return Error{"no clip \"" + std::string(name) + "\""};
        }
        return std::shared_ptr<const void>(it->second);
    }
    std::map<std::string, std::shared_ptr<AnimationClip>> clips;
};

// "Slide": Arm's x goes 0 → 2 over 2 s, a key every 0.5 s. "Spin": Arm turns about y,
// 90 degrees a second for 1 s.
std::shared_ptr<AnimationClip> slide() {
    auto clip = std::make_shared<AnimationClip>();
    clip->name = "Slide";
    Channel c;
    c.path = "Root/Arm";
    for (int k = 0; k <= 4; ++k) {
        c.times.push_back(0.5f * k);
        c.values.push_back({0.5f * k, 1, 0, 0});
    }
    clip->channels.push_back(c);
    EXPECT_TRUE(clip->finish());
    return clip;
}

Vec4 asVec4(Quat q) {
    return {q.x, q.y, q.z, q.w};
}

std::shared_ptr<AnimationClip> spin(const std::string& path, const std::string& name = "Spin") {
    auto clip = std::make_shared<AnimationClip>();
    clip->name = name;
    Channel c;
    c.path = path;
    c.property = Property::Rotation;
    for (int k = 0; k <= 4; ++k) {
        c.times.push_back(0.25f * k);
        c.values.push_back(asVec4(glm::angleAxis(glm::radians(22.5f * k), Vec3(0, 1, 0))));
    }
    clip->channels.push_back(c);
    EXPECT_TRUE(clip->finish());
    return clip;
}

constexpr const char* kRig = R"({ "format": "pelmoras-objects", "version": 1,
  "objects": [ { "name": "Model",
    "components": [ { "type": "Animator", "fields": {
        "clips": [ { "asset": "Figure#Slide" }, { "asset": "Figure#Spin" } ],
        "defaultState": "Slide" } } ],
    "children": [ { "name": "Root", "children": [ { "name": "Arm", "position": [0, 1, 0] },
                                                  { "name": "Leg" } ] } ] } ] })";

float yawOf(const Object& o) {
    const Vec3 forward = o.transform().localRotation() * Vec3(0, 0, 1);
    return glm::degrees(std::atan2(forward.x, forward.z));
}

class AnimatorTest : public ::testing::Test {
protected:
    AnimatorTest() {
        registerAnimComponents();
        shelf.clips["Figure#Slide"] = slide();
        shelf.clips["Figure#Spin"] = spin("Root/Arm");
        world.setFrameStep(0.25f);
    }

    Object* load(const char* text = kRig) {
        auto model = loadTemplate(world, text, &shelf);
        EXPECT_TRUE(model) << (model ? "" : model.error().message);
        Object* object = world.adopt(*model);
        animator = object->getComponent<Animator>();
        arm = object->find("Root/Arm");
        return object;
    }

    World world;
    ClipShelf shelf;
    Animator* animator = nullptr;
    Object* arm = nullptr;
};

TEST_F(AnimatorTest, PlaysStatesFromATimeAtItsSpeed) {
    load();
    ASSERT_NE(animator, nullptr);
    // The default state starts at its first key and moves with scaled time.
    EXPECT_EQ(animator->state(), "Slide");
    EXPECT_FLOAT_EQ(animator->frameRate(), 2.0f);
    EXPECT_FLOAT_EQ(animator->length(), 2.0f);
    world.runFrames(1);
    EXPECT_FLOAT_EQ(arm->transform().localPosition().x, 0.0f);
    world.runFrames(2);
    EXPECT_FLOAT_EQ(arm->transform().localPosition().x, 0.5f);
    EXPECT_FLOAT_EQ(animator->normalizedTime(), 0.25f);

    // Another state from half way through it.
    ASSERT_TRUE(animator->play("Spin", 0, 0.5f));
    world.runFrames(1);
    EXPECT_NEAR(yawOf(*arm), 45.0f, 1e-3f);
    // Speed 0 holds the frame; replaying from a time shows that time at once.
    animator->setSpeed(0);
    world.runFrames(3);
    EXPECT_NEAR(yawOf(*arm), 45.0f, 1e-3f);
    animator->replay(0.25f);
    world.runFrames(1);
    EXPECT_NEAR(yawOf(*arm), 22.5f, 1e-3f);
    // A frame number over the frame rate: past the end of a looping clip it goes round.
    animator->replay(2.5f);
    world.runFrames(1);
    EXPECT_NEAR(yawOf(*arm), 45.0f, 1e-3f);
    animator->replay(0.25f);
    world.runFrames(1);
    animator->setSpeed(2);
    world.runFrames(1);
    EXPECT_NEAR(yawOf(*arm), 67.5f, 1e-3f);
    // A looping clip wraps round: 0.75 + 0.5 s is 0.25 s into the next turn.
    world.runFrames(1);
    EXPECT_NEAR(animator->normalizedTime(), 0.25f, 1e-5f);
    EXPECT_NEAR(yawOf(*arm), 22.5f, 1e-3f);
}

TEST_F(AnimatorTest, AClipThatDoesNotLoopHoldsItsLastFrame) {
    shelf.clips["Figure#Slide"]->loop = false;
    load();
    world.runFrames(12);
    EXPECT_FLOAT_EQ(arm->transform().localPosition().x, 2.0f);
    EXPECT_FLOAT_EQ(animator->normalizedTime(), 1.0f);
    EXPECT_FALSE(animator->isLooping());
    animator->replay(0.5f);
    world.runFrames(1);
    EXPECT_FLOAT_EQ(arm->transform().localPosition().x, 1.0f);
    animator->replay(3.5f);
    world.runFrames(1);
    EXPECT_FLOAT_EQ(arm->transform().localPosition().x, 2.0f);
}

TEST_F(AnimatorTest, UnknownStatesAndLayersChangeNothing) {
    testing::LogCapture log;
    load();
    world.runFrames(3);
    EXPECT_FALSE(animator->play("Dance"));
    EXPECT_FALSE(animator->play("Spin", 1));
    EXPECT_TRUE(log.contains("Animator has no state \"Dance\" on layer 0"));
    EXPECT_EQ(animator->state(), "Slide");
    world.runFrames(1);
    EXPECT_FLOAT_EQ(arm->transform().localPosition().x, 0.75f);
    animator->setSpeed(-3);
    EXPECT_FLOAT_EQ(animator->speed(), 0.0f);

    // A clip the resolver lacks fails the load with its name.
    auto model = loadTemplate(world, R"({ "format": "pelmoras-objects", "version": 1,
      "objects": [ { "name": "Model", "components": [ { "type": "Animator",
        "fields": { "clips": [ "Figure#Dance" ] } } ] } ] })",
                              &shelf);
    ASSERT_FALSE(model);
    EXPECT_NE(model.error().message.find("Animator.clips: item 0: no clip \"Figure#Dance\""),
              std::string::npos)
        << model.error().message;
}

// Turns its bones 30 degrees about x from wherever they start.
class TiltSolver : public ik::Solver {
public:
    std::vector<Object*> bones;

protected:
    void collectBones(std::vector<Object*>& out) const override {
        out.insert(out.end(), bones.begin(), bones.end());
    }
    void solve() override {
        for (Object* bone : bones) {
            bone->transform().setLocalRotation(bone->transform().localRotation() *
                                               glm::angleAxis(glm::radians(30.0f), Vec3(1, 0, 0)));
        }
    }
};

// IK solves from the animated pose whichever was made first, and what the animation leaves
// alone still goes back to the reference pose each frame.
TEST_F(AnimatorTest, SolversStartFromTheAnimatedPose) {
    Object* rig = world.createObject("Rig");
    Object* leg = world.createObject("Leg", rig);
    Object* solverHolder = world.createObject("Solver");
    // The solver (and so the IK service) exists before any animator.
    auto* solver = solverHolder->addComponent<TiltSolver>();
    Object* model = load();
    solver->bones = {arm, model->find("Root/Leg"), leg};
    ASSERT_TRUE(animator->play("Spin"));
    const Quat tilt = glm::angleAxis(glm::radians(30.0f), Vec3(1, 0, 0));
    for (int frame = 1; frame <= 3; ++frame) {
        world.runFrames(1);
        const Quat spun = glm::angleAxis(glm::radians(22.5f * (frame - 1)), Vec3(0, 1, 0));
        EXPECT_LT(glm::length(asVec4(arm->transform().localRotation()) - asVec4(spun * tilt)),
                  1e-4f)
            << "frame " << frame;
        // Unanimated bones are tilted once from their rest pose, not once more each frame.
        EXPECT_LT(glm::length(asVec4(leg->transform().localRotation()) - asVec4(tilt)), 1e-4f);
    }

    // A position-only clip: the position follows it, the rotation still starts from rest.
    shelf.clips["Figure#Slide"]->channels[0].path = "Root/Leg";
    ASSERT_TRUE(animator->play("Slide"));
    Object* animatedLeg = model->find("Root/Leg");
    for (int frame = 0; frame < 3; ++frame) {
        world.runFrames(1);
        EXPECT_LT(glm::length(asVec4(animatedLeg->transform().localRotation()) - asVec4(tilt)),
                  1e-4f);
    }
    EXPECT_FLOAT_EQ(animatedLeg->transform().localPosition().x, 0.5f);
}

}  // namespace
}  // namespace pel::anim
