// What the render system is told to draw, without drawing: these need no display.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "engine/render/register.h"
#include "engine/render/render_system.h"
#include "engine/render/renderers.h"

namespace pel::render::testing {
namespace {

class SceneCollectionTest : public ::testing::Test {
protected:
    SceneCollectionTest() { registerRenderComponents(); }

    const SceneCollection& scene() { return world.service<RenderSystem>().scene(); }

    bool collected(const Renderer* r) {
        const auto& list = scene().renderers();
        return std::find(list.begin(), list.end(), r) != list.end();
    }

    Camera* camera(const std::string& name, float depth, Object* parent = nullptr) {
        auto* c = world.createObject(name, parent)->addComponent<Camera>();
        c->setDepth(depth);
        return c;
    }

    static std::vector<std::string> names(const std::vector<Camera*>& cameras) {
        std::vector<std::string> out;
        for (const Camera* c : cameras) {
            out.push_back(c->object().name());
        }
        return out;
    }

    World world;
};

TEST_F(SceneCollectionTest, RenderersAreCollectedWhileEnabledOnActiveObjects) {
    Object* holder = world.createObject("Parent");
    Object* quad = world.createObject("Quad", holder);
    auto* r = quad->addComponent<MeshRenderer>();
    EXPECT_TRUE(collected(r));

    struct Step {
        const char* what;
        void (*apply)(Object& parent, Object& object, Renderer& renderer);
        bool collected;
    };
    const Step steps[] = {
        {"disabled", [](Object&, Object&, Renderer& c) { c.setEnabled(false); }, false},
        {"deactivated while disabled", [](Object&, Object& o, Renderer&) { o.setActive(false); },
         false},
        {"enabled on an inactive object", [](Object&, Object&, Renderer& c) { c.setEnabled(true); },
         false},
        {"object active again", [](Object&, Object& o, Renderer&) { o.setActive(true); }, true},
        {"parent deactivated", [](Object& p, Object&, Renderer&) { p.setActive(false); }, false},
        {"parent active again", [](Object& p, Object&, Renderer&) { p.setActive(true); }, true},
        {"moved to the top", [](Object&, Object& o, Renderer&) { o.setParent(nullptr); }, true},
    };
    for (const Step& step : steps) {
        step.apply(*holder, *quad, *r);
        EXPECT_EQ(collected(r), step.collected) << step.what;
    }

    r->destroy();
    EXPECT_TRUE(scene().renderers().empty()) << "a destroyed renderer leaves";
    auto* other = world.createObject("Other")->addComponent<LineRenderer>();
    world.destroy(other->object());
    EXPECT_TRUE(scene().renderers().empty()) << "so does one whose object is destroyed";
}

TEST_F(SceneCollectionTest, TemplatesJoinOnlyAsCopiesInTheScene) {
    auto dormant = std::make_shared<Object>(world, "Template");
    auto* light = dormant->addComponent<Light>();
    dormant->addComponent<SkinnedMeshRenderer>();
    EXPECT_TRUE(scene().renderers().empty());
    EXPECT_TRUE(scene().lights().empty());

    Object* copy = world.instantiate(*dormant);
    ASSERT_EQ(scene().renderers().size(), 1u);
    EXPECT_EQ(&scene().renderers().front()->object(), copy);
    ASSERT_EQ(scene().lights().size(), 1u);
    EXPECT_NE(scene().lights().front(), light);

    world.adopt(dormant);
    EXPECT_EQ(scene().renderers().size(), 2u);
    EXPECT_EQ(scene().lights().size(), 2u);
    world.destroy(*copy);
    world.destroy(*dormant);
    EXPECT_TRUE(scene().renderers().empty());
    EXPECT_TRUE(scene().lights().empty());
}

TEST_F(SceneCollectionTest, CamerasByDepthThenInSceneOrderWhateverOrderTheyJoined) {
    EXPECT_EQ(Camera::main(world), nullptr) << "no camera: not even a render system";
    Object* rig = world.createObject("Rig");
    Camera* b = camera("B", 0, rig);
    Camera* a = camera("A", 0);
    Camera* c = camera("C", -1);
    Camera* d = camera("D", 0, b->object().parent());
    // Joined in the order B A C D; A is a root after Rig, so it comes after Rig's children.
    EXPECT_EQ(names(camerasInDepthOrder(world)), (std::vector<std::string>{"C", "B", "D", "A"}));

    // Re-enabling changes nothing; moving an object in the scene does.
    b->setEnabled(false);
    b->setEnabled(true);
    EXPECT_EQ(names(camerasInDepthOrder(world)), (std::vector<std::string>{"C", "B", "D", "A"}));
    d->object().setSiblingIndex(0);
    a->object().setSiblingIndex(0);
    EXPECT_EQ(names(camerasInDepthOrder(world)), (std::vector<std::string>{"C", "A", "D", "B"}));
    // A camera on a child object comes after its parent's.
    auto* onRig = rig->addComponent<Camera>();
    EXPECT_EQ(names(camerasInDepthOrder(world)),
              (std::vector<std::string>{"C", "A", "Rig", "D", "B"}));

    // The main camera: tagged, lowest depth, then scene order.
    EXPECT_EQ(Camera::main(world), nullptr);
    d->object().setTag("MainCamera");
    b->object().setTag("MainCamera");
    EXPECT_EQ(Camera::main(world), d);
    b->setDepth(-2);
    EXPECT_EQ(Camera::main(world), b);
    b->object().setActive(false);
    EXPECT_EQ(Camera::main(world), d);
    c->destroy();
    onRig->setEnabled(false);
    EXPECT_EQ(names(camerasInDepthOrder(world)), (std::vector<std::string>{"A", "D"}));
}

TEST_F(SceneCollectionTest, TheMainLightIsTheBrightestDirectionalOneFirstInSceneOrder) {
    auto light = [&](const std::string& name, LightType type, float intensity) {
        auto* l = world.createObject(name)->addComponent<Light>();
        l->setType(type);
        l->setIntensity(intensity);
        return l;
    };
    EXPECT_EQ(scene().mainLight(), nullptr);
    Light* point = light("Point", LightType::Point, 5);
    EXPECT_EQ(scene().mainLight(), nullptr) << "only directional lights light the toon shading";
    Light* first = light("First", LightType::Directional, 1);
    Light* second = light("Second", LightType::Directional, 1);
    EXPECT_EQ(scene().mainLight(), first);
    first->object().setSiblingIndex(5);
    EXPECT_EQ(scene().mainLight(), second);
    second->setIntensity(0.5f);
    EXPECT_EQ(scene().mainLight(), first);
    first->setEnabled(false);
    EXPECT_EQ(scene().mainLight(), second);
    point->setType(LightType::Directional);
    EXPECT_EQ(scene().mainLight(), point);
}

TEST(SceneOrderTest, AncestorsFirstThenSiblingsInOrder) {
    World world;
    Object* a = world.createObject("A");
    Object* a1 = world.createObject("A1", a);
    Object* a2 = world.createObject("A2", a);
    Object* a11 = world.createObject("A11", a1);
    Object* b = world.createObject("B");
    const Object* walk[] = {a, a1, a11, a2, b};
    for (std::size_t i = 0; i < std::size(walk); ++i) {
        for (std::size_t j = 0; j < std::size(walk); ++j) {
            EXPECT_EQ(precedesInScene(*walk[i], *walk[j]), i < j)
                << walk[i]->name() << " before " << walk[j]->name();
        }
    }
}

}  // namespace
}  // namespace pel::render::testing
