/*
 * Drives the object layer from JSON text to live objects: text goes through loadTemplate or
 * loadObjects, copies come from instantiate and instantiateInto, and the results are read back
 * through references and lookups. Part and Holder are the main subjects, and Holder's onCreate
 * notes what it could see at creation, so a test can tell whether fields were filled before the
 * hook ran. SetUp puts both into the global ComponentRegistry before a test body starts, because
 * the text names components by their registered names. The later tests use the same fixture world
 * for lookup order, transform arithmetic and scene changes at the end of a frame.
 */
#include <cmath>
#include <fstream>

#include "engine/core/object_format.h"
#include "tests/core/core_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace pel::testing {
namespace {

// Plain data with one member of each value kind the tests load: whole number, float, string,
// vector and list. It has no hooks, so its values change only through loading, copying or a direct
// write.
class Part : public Component {
public:
    int count = 0;
    float weight = 0;
    std::string label;
    Vec3 offset{0};
    std::vector<int> numbers;
};

class Holder : public Component {
public:
    Ref<Object> inner;
    Ref<Object> outer;
    Ref<Part> part;
    std::vector<Ref<Object>> list;
    // Tells three outcomes apart: -1 means onCreate never ran, -2 means it ran while part was
    // still empty, and any other value is the count it read through part. With a Part holding 5
    // the result is 5 only if the reference and that Part's fields were both in place first.
    int createdWithCount = -1;
    void onCreate() override { createdWithCount = part ? part->count : -2; }
    void Poke() { ++pokes; }
    void Add(int amount) { pokes += amount; }
    void Scale(float factor) { scale = factor; }
    float scale = 0;
    int pokes = 0;
};

// Runs before every test of the fixture against one process-wide registry, so the same classes are
// registered again and again. That has to stay silent and keep the fields, which
// ASecondClassUnderATakenNameIsRefused checks.
void registerTestTypes() {
    auto& registry = ComponentRegistry::global();
    registry.add<Part>("Part")
        .field("count", &Part::count)
        .field("weight", &Part::weight)
        .field("label", &Part::label)
        .field("offset", &Part::offset)
        .field("numbers", &Part::numbers);
    // scale, pokes and createdWithCount are left out of the fields, so object text cannot set
    // them. They change only through the operations and the creation hook.
    registry.add<Holder>("Holder")
        .field("inner", &Holder::inner)
        .field("outer", &Holder::outer)
        .field("part", &Holder::part)
        .field("list", &Holder::list)
        .operation("Poke", &Holder::Poke)
        .operation("Add", &Holder::Add)
        .operation("Scale", &Holder::Scale);
    registry.add<Recorder>("Recorder").field("label", &Recorder::label);
}

class ObjectsTest : public WorldTest {
protected:
    // The base fixture is set up first; the registration must come before any test loads text that
    // names these types.
    void SetUp() override {
        WorldTest::SetUp();
        registerTestTypes();
    }
};

TEST_F(ObjectsTest, InstancingRemapsInnerReferencesAndKeepsOuterOnes) {
    Object* sceneThing = world.createObject("SceneThing");
    // The ids are numbers local to this text. "part" refers to id 2, which is the object Arm,
    // although the field is a Ref<Part>; it is expected to lead to the Part on that object. The
    // next test refers to a component's own id instead.
    const char* text = R"({
      "format": "pelmoras-objects", "version": 1,
      "objects": [{
        "name": "Model", "tag": "ModelRoot", "id": 1,
        "components": [{ "type": "Holder", "fields": {
            "inner": {"ref": 2}, "part": {"ref": 2}, "list": [{"ref": 1}, {"ref": 2}, null] } }],
        "children": [{ "name": "Arm", "id": 2, "position": [1, 2, 3],
                       "components": [{ "type": "Part", "id": 3,
                         "fields": { "count": 5, "label": "腕", "offset": [0.5, 0, 0], "numbers": [1, 2] } }] }]
      }]})";
    Result<std::shared_ptr<Object>> loaded = loadTemplate(world, text);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    std::shared_ptr<Object> model = *loaded;
    EXPECT_FALSE(model->activeInHierarchy()) << "templates stay dormant";
    // Set in code because SceneThing has no id in the text. This makes it the one reference that
    // leaves the template, so copying must not remap it.
    model->getComponent<Holder>()->outer = sceneThing;

    Object* copy = world.instantiate(*model);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name(), "Model (Clone)");
    EXPECT_EQ(copy->tag(), "ModelRoot");
    Object* arm = copy->findChild("Arm");
    ASSERT_NE(arm, nullptr);
    auto* holder = copy->getComponent<Holder>();
    EXPECT_EQ(holder->inner.get(), arm);
    EXPECT_EQ(holder->part.get(), arm->getComponent<Part>());
    EXPECT_EQ(holder->outer.get(), sceneThing) << "a reference out of the template stays shared";
    // The null entry keeps its place: three items in the text give three in the copy, so the
    // indexes below still match.
    ASSERT_EQ(holder->list.size(), 3u);
    EXPECT_EQ(holder->list[0].get(), copy);
    EXPECT_EQ(holder->list[1].get(), arm);
    EXPECT_EQ(holder->list[2], nullptr);
    EXPECT_EQ(holder->createdWithCount, 5) << "creation hooks see copied fields";
    auto* part = arm->getComponent<Part>();
    EXPECT_EQ(part->label, "腕");
    EXPECT_EQ(part->numbers, (std::vector<int>{1, 2}));
    EXPECT_EQ(arm->transform().localPosition(), Vec3(1, 2, 3));

    // The copy is independent of the template.
    part->count = 9;
    // Arm's count was copied as 5 and then set to 9 in the copy only; reading 9 here would mean
    // the two share a component.
    EXPECT_EQ(model->findChild("Arm")->getComponent<Part>()->count, 5);
    // And copying a copy works the same.
    Object* second = world.instantiate(*copy);
    // The second copy must refer to its own Arm. Getting the first copy's Arm would mean that
    // references inside a live object are not remapped as those inside a template are.
    EXPECT_EQ(second->getComponent<Holder>()->inner.get(), second->findChild("Arm"));
}

TEST_F(ObjectsTest, CopyingOntoAnObjectAddsTheChildrenAndTheComponentsItLacks) {
    // Three different counts show which Part is being read: 7 on the template's root, 4 on Lid
    // and, set below, 1 on the object that receives the copy. The root's Part is the one that must
    // not arrive, since Item has its own.
    const char* text = R"({
      "format": "pelmoras-objects", "version": 1,
      "objects": [{
        "name": "Look", "id": 1,
        "components": [{ "type": "Holder", "fields": { "inner": {"ref": 2}, "part": {"ref": 3},
                                                        "list": [{"ref": 1}] } },
                       { "type": "Part", "fields": { "count": 7 } }],
        "children": [{ "name": "Lid", "id": 2,
                       "components": [{ "type": "Part", "id": 3, "fields": { "count": 4 } }] }]
      }]})";
    Result<std::shared_ptr<Object>> loaded = loadTemplate(world, text);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    Object* item = world.createObject("Item");
    auto* own = item->addComponent<Part>();
    own->count = 1;

    // The first argument is the source, the second the existing object that takes on its contents.
    // No new root is made, so references to the template's root have to be turned towards Item.
    world.instantiateInto(**loaded, *item);
    Object* lid = item->findChild("Lid");
    ASSERT_NE(lid, nullptr) << "children keep their names";
    // getComponents looks at Item alone, so the Part on Lid does not add to this count.
    ASSERT_EQ(item->getComponents<Part>().size(), 1u) << "the object's own Part stays";
    EXPECT_EQ(item->getComponent<Part>()->count, 1);
    auto* holder = item->getComponent<Holder>();
    ASSERT_NE(holder, nullptr) << "the Holder it lacked came along";
    EXPECT_EQ(holder->inner.get(), lid);
    EXPECT_EQ(holder->part.get(), lid->getComponent<Part>());
    // Holder's part leads to Lid's Part, hence 4. A result of -2 would mean the hook ran before
    // the reference was set, and 7 or 1 that it was bound to a Part on a root.
    EXPECT_EQ(holder->createdWithCount, 4) << "created with its fields and children in place";
    ASSERT_EQ(holder->list.size(), 1u);
    EXPECT_EQ(holder->list[0].get(), item) << "the template's root now means the object";
}

TEST_F(ObjectsTest, OperationsAreBoundByName) {
    auto* holder = world.createObject("H")->addComponent<Holder>();
    auto& registry = ComponentRegistry::global();
    EXPECT_TRUE(registry.invoke(*holder, "Poke"));
    EXPECT_TRUE(registry.invoke(*holder, "Add", 4));
    // The capture has to exist before the calls that log, since its contents are checked at the
    // end of the test.
    LogCapture log;
    EXPECT_FALSE(registry.invoke(*holder, "Missing"));
    // Poke adds 1 and Add adds 4, which makes 5; the unknown name in between must leave the object
    // untouched.
    EXPECT_EQ(holder->pokes, 5);
    EXPECT_TRUE(registry.invoke(*holder, "Scale", 2));
    EXPECT_EQ(holder->scale, 2.0f) << "a whole number reaches a float operation";
    // The argument is a float but Add takes an int, so 1.5 arrives as 1 and pokes goes from 5 to
    // 6.
    EXPECT_TRUE(registry.invoke(*holder, "Add", 1.5f));
    EXPECT_EQ(holder->pokes, 6);
    // The return value tells whether the operation was found, not whether the argument fitted: a
    // string for an int still gives true, and the mismatch shows in the log.
    EXPECT_TRUE(registry.invoke(*holder, "Add", std::string("x")));
    EXPECT_TRUE(log.contains("argument of another type"));
    EXPECT_TRUE(log.contains("no operation \"Missing\""));
}

// One refused input: what labels the trace, text is the whole input, and message is a part of the
// error that must appear, not the full wording.
struct BadFile {
    const char* what;
    const char* text;
    const char* message;
};

TEST_F(ObjectsTest, BadFilesAreRefusedWithAClearReason) {
    // Apart from the first, each text is well formed and breaks one rule, so the expected message
    // can come from that rule alone. 4294967296 is 2 to the power 32, one more than 32 bits can
    // hold, and cutting it down would silently give 0. 1e39 is above the largest float, about
    // 3.4e38, while 3e20 fits a float and is refused by the limit of 10000 instead. The longer
    // messages also fix the path, as in A/PlayerHoldPos, and the item index, which counts from 0.
    const BadFile cases[] = {
        {"not json", "{", "not a JSON object"},
        {"wrong format", R"({"format": "x", "version": 1, "objects": []})", "format"},
        {"wrong version", R"({"format": "pelmoras-objects", "version": 9, "objects": []})",
         "version"},
        {"no name", R"({"format": "pelmoras-objects", "version": 1, "objects": [{}]})", "name"},
        {"unknown layer",
         R"({"format": "pelmoras-objects", "version": 1, "objects": [{"name": "A", "layer": "Nope"}]})",
         "unknown layer"},
        {"layer out of range",
         R"({"format": "pelmoras-objects", "version": 1, "objects": [{"name": "A", "layer": 40}]})",
         "layer"},
        {"dangling ref",
         R"({"format": "pelmoras-objects", "version": 1, "objects": [{"name": "A",
             "components": [{"type": "Holder", "fields": {"inner": {"ref": 99}}}]}]})",
         "no object with id 99"},
        {"wrong field type",
         R"({"format": "pelmoras-objects", "version": 1, "objects": [{"name": "A",
             "components": [{"type": "Part", "fields": {"count": "five"}}]}]})",
         "Part.count"},
        {"int out of range",
         R"({"format": "pelmoras-objects", "version": 1, "objects": [{"name": "A",
             "components": [{"type": "Part", "fields": {"count": 4294967296}}]}]})",
         "out of range"},
        {"bad vector",
         R"({"format": "pelmoras-objects", "version": 1, "objects": [{"name": "A", "position": [1, 2]}]})",
         "position"},
        // Numbers a float cannot hold would become infinite.
        {"float too large",
         R"({"format": "pelmoras-objects", "version": 1, "objects": [{"name": "A",
             "components": [{"type": "Part", "fields": {"weight": 1e39}}]}]})",
         "A: Part.weight: 1e+39 is too large for a float"},
        {"vector too large",
         R"({"format": "pelmoras-objects", "version": 1, "objects": [{"name": "A",
             "components": [{"type": "Part", "fields": {"offset": [0, -1e39, 0]}}]}]})",
         "A: Part.offset: item 1: -1e+39 is too large for a float"},
        {"infinite position",
         R"({"format": "pelmoras-objects", "version": 1, "objects": [{"name": "A", "children": [
             {"name": "PlayerHoldPos", "position": [0, 1e39, 0]}]}]})",
         "A/PlayerHoldPos: position: item 1: 1e+39 is too large for a float"},
        {"position out of reach",
         R"({"format": "pelmoras-objects", "version": 1, "objects": [{"name": "A", "position": [0, 0, 30000]}]})",
         "A: position: 30000 lies beyond 10000"},
        {"scale out of reach",
         R"({"format": "pelmoras-objects", "version": 1, "objects": [{"name": "A", "scale": [1, 3e20, 1]}]})",
         "A: scale: 3e+20 lies beyond 10000"},
    };
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = loadObjects(world, c.text);
        ASSERT_FALSE(result.ok());
        // find returns npos when the fragment is absent; the full message is printed then, so a
        // changed wording is easy to spot.
        EXPECT_NE(result.error().message.find(c.message), std::string::npos)
            << result.error().message;
    }
    // Several cases fail late, for example on a reference to id 99 after the object A was
    // described. A refused load must still leave no object behind, and the test creates none
    // itself.
    EXPECT_TRUE(world.roots().empty());
}

// An unknown component type is milder than an unknown layer: the load succeeds, the object is made
// without that component, and only the log tells of it.
TEST_F(ObjectsTest, UnknownComponentTypesAreSkippedWithAWarning) {
    LogCapture log;
    auto result = loadObjects(world, R"({"format": "pelmoras-objects", "version": 1,
        "objects": [{"name": "A", "layer": "UI", "components": [{"type": "FromALaterVersion"}]}]})");
    ASSERT_TRUE(result.ok()) << result.error().message;
    // The layer was given by name and reads back as its number, which also shows that the rest of
    // the object was still applied.
    EXPECT_EQ((*result)[0]->layer(), 5);
    EXPECT_TRUE(log.contains("\"FromALaterVersion\" is not known"));
}

// Another class under a taken name is refused; the first keeps its name, fields and objects.
class Impostor : public Component {
public:
    int count = 0;
    // Part registers no operation of this name, so finding "Poke" under "Part" would show that the
    // refused class had added to the first description.
    void Poke() {}
};

TEST_F(ObjectsTest, ASecondClassUnderATakenNameIsRefused) {
    LogCapture log;
    // The chained calls still run after add has refused the class, so what add returns must accept
    // them without passing anything on to Part's entry.
    ComponentRegistry::global()
        .add<Impostor>("Part")
        .field("count", &Impostor::count)
        .operation("Poke", &Impostor::Poke);
    EXPECT_TRUE(log.contains("component type \"Part\" is registered already for another class"));
    const ComponentType* part = ComponentRegistry::global().find("Part");
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->typeId, std::type_index(typeid(Part)));
    EXPECT_NE(part->field("label"), nullptr) << "the first description stays";
    EXPECT_EQ(part->operation("Poke"), nullptr);
    // The refused class must not be reachable by its C++ type either, not only by the name it
    // asked for.
    EXPECT_EQ(ComponentRegistry::global().find(typeid(Impostor)), nullptr);
    auto result = loadObjects(world, R"({"format": "pelmoras-objects", "version": 1,
        "objects": [{"name": "A", "components": [{"type": "Part", "fields": {"count": 3}}]}]})");
    ASSERT_TRUE(result.ok()) << result.error().message;
    // Loading by name still creates a Part. The lookup by class would give null if the text had
    // produced an Impostor.
    const Part* made = (*result)[0]->getComponent<Part>();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->count, 3);

    // The same class registered again (another set-up) is no clash.
    log.clear();
    registerTestTypes();
    // The refusal message from above also contains these words, which is why the log had to be
    // cleared before registering again.
    EXPECT_FALSE(log.contains("registered already"));
    EXPECT_NE(ComponentRegistry::global().find("Part")->field("offset"), nullptr);
}

// The tree is Root with children A and Hidden; A holds two objects named B, and Hidden holds Deep.
// Recorders are added to the second B, to Deep and then to Root, so an answer in order of creation
// would differ from the expected order, parents first and then children.
TEST_F(ObjectsTest, LookupsFollowChildOrderAndIncludeInactiveOnRequest) {
    Object* root = world.createObject("Root");
    Object* a = world.createObject("A", root);
    Object* b1 = world.createObject("B", a);
    Object* b2 = world.createObject("B", a);
    Object* hidden = world.createObject("Hidden", root);
    hidden->setActive(false);
    Object* deep = world.createObject("Deep", hidden);
    auto* r1 = b2->addComponent<Recorder>();
    auto* r2 = deep->addComponent<Recorder>();
    auto* rootRecorder = root->addComponent<Recorder>();

    EXPECT_EQ(root->find("A/B"), b1) << "first match in child order";
    EXPECT_EQ(root->find("Hidden/Deep"), deep) << "paths include inactive children";
    EXPECT_EQ(root->find("A/Missing"), nullptr);
    EXPECT_EQ(a->findChild("B"), b1);
    EXPECT_EQ(root->getComponentInChildren<Recorder>(), rootRecorder) << "the object first";
    EXPECT_EQ(root->getComponentsInChildren<Recorder>(),
              (std::vector<Recorder*>{rootRecorder, r1}));
    EXPECT_EQ(root->getComponentsInChildren<Recorder>(true),
              (std::vector<Recorder*>{rootRecorder, r1, r2}));
    // The search starts at the object itself, so b2 finds its own Recorder. b1 has none and its
    // sibling does not count; A has none either, so the answer is Root's.
    EXPECT_EQ(b2->getComponentInParent<Recorder>(), r1);
    EXPECT_EQ(b1->getComponentInParent<Recorder>(), rootRecorder);
    // Deep's own flag was never cleared; it is inactive because Hidden is. Paths through find
    // reach it all the same, unlike this lookup by name.
    EXPECT_EQ(world.findObject("Deep"), nullptr) << "inactive objects are not found by name";
    EXPECT_EQ(world.findObject("B"), b1);

    // Moving b2 ahead of b1 must change the answer at once, so a path lookup cannot rest on an
    // earlier result.
    b2->setSiblingIndex(0);
    EXPECT_EQ(root->find("A/B"), b2);
}

// A base every shape derives from, two shapes, and an unrelated part: lookups by class find
// derived classes, whichever way the component was made, and each object's answer is its own.
class Shape : public Component {};
class Box : public Shape {};
// Nothing can derive from a final class, so a lookup for Ball can match only Ball itself, while
// one for Shape matches both.
class Ball final : public Shape {};

TEST_F(ObjectsTest, LookupsByClassFindTheClassAndWhatDerivesFromIt) {
    // Only Box needs a name, because the text below creates it. Ball and Shape are never
    // registered, and lookups must work for them too.
    ComponentRegistry::global().add<Box>("Box");
    Object* part = world.createObject("Part");
    part->addComponent<Part>();
    Object* boxAndBall = world.createObject("BoxAndBall");
    auto* box = boxAndBall->addComponent<Box>();
    auto* ball = boxAndBall->addComponent<Ball>();
    const char* text = R"({"format": "pelmoras-objects", "version": 1,
        "objects": [{"name": "Loaded", "components": [{"type": "Box"}, {"type": "Part"}]}]})";
    Result<std::shared_ptr<Object>> loaded = loadTemplate(world, text);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    Object* copy = world.instantiate(**loaded);

    // Asked in an order where one answer kept for all classes would show.
    for (int round = 0; round < 2; ++round) {
        // The second round asks the same questions once earlier answers may have been remembered.
        // The first two lines ask for Shape on one object that has it and one that has not, so
        // neither answer may leak into the other.
        SCOPED_TRACE(round);
        EXPECT_EQ(boxAndBall->getComponent<Shape>(), box);
        EXPECT_EQ(part->getComponent<Shape>(), nullptr);
        EXPECT_EQ(boxAndBall->getComponents<Shape>(), (std::vector<Shape*>{box, ball}));
        EXPECT_EQ(boxAndBall->getComponent<Ball>(), ball);
        EXPECT_EQ(boxAndBall->getComponent<Part>(), nullptr);
        EXPECT_NE(part->getComponent<Part>(), nullptr);
        // Box and Ball share a base but are not each other, so the cast gives null; the cast to
        // the base gives the same component.
        EXPECT_EQ(componentCast<Box>(*ball), nullptr);
        EXPECT_EQ(componentCast<Shape>(*ball), ball);
        // Both ways of creation are covered: the template's components were made by name from
        // text, the copy's by instantiate. The template is dormant, yet it answers as well.
        for (Object* made : {loaded->get(), copy}) {
            EXPECT_NE(made->getComponent<Shape>(), nullptr) << made->name();
            EXPECT_NE(made->getComponent<Box>(), nullptr) << made->name();
            EXPECT_EQ(made->getComponent<Ball>(), nullptr) << made->name();
            EXPECT_NE(made->getComponent<Component>(), nullptr) << made->name();
        }
    }
    // box comes first and has answered for Shape until now. After destroy the next match takes
    // over without a frame having to run.
    box->destroy();
    EXPECT_EQ(boxAndBall->getComponent<Shape>(), ball) << "destroyed components read as absent";
}

TEST_F(ObjectsTest, ReparentingKeepsWorldPoseAndStaysFiniteUnderZeroScale) {
    Object* parent = world.createObject("Parent");
    parent->transform().setLocalPose({1, 2, 3}, eulerToRotation({0, 90, 0}), {2, 2, 2});
    Object* child = world.createObject("Child");
    child->transform().setLocalPose({5, 0, 0}, eulerToRotation({0, 30, 0}), {1, 1, 1});

    // With true the world pose stays and the local one is worked out from it. The offset from the
    // parent is (4, -2, -3); undoing the 90 degree turn gives (3, -2, 4) and undoing the scale of
    // 2 gives (1.5, -1, 2). In the same way the local yaw becomes 30 - 90 = -60 and the local
    // scale 0.5.
    child->setParent(parent, true);
    Vec3 p = child->transform().position();
    EXPECT_NEAR(p.x, 5, 1e-4);
    EXPECT_NEAR(p.y, 0, 1e-4);
    EXPECT_NEAR(p.z, 0, 1e-4);
    EXPECT_NEAR(child->transform().eulerAngles().y, 30, 1e-3);
    EXPECT_NEAR(child->transform().lossyScale().x, 1, 1e-5);

    // With false the local values stay and the world pose may jump. Without a parent the two are
    // the same, so they are compared exactly.
    child->setParent(nullptr, false);
    EXPECT_EQ(child->transform().position(), child->transform().localPosition());

    Object* flat = world.createObject("Flat");
    // A scale of 0 on x and z has no inverse. Both setParent with true and setPosition need that
    // inverse, and a plain division would give infinite or NaN values.
    flat->transform().setLocalScale({0, 1, 0});
    child->setParent(flat, true);
    child->transform().setPosition({3, 4, 5});
    for (Vec3 v : {child->transform().localPosition(), child->transform().localScale(),
                   child->transform().position()}) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(std::isfinite(v[i]));
        }
    }
    Quat q = child->transform().localRotation();
    EXPECT_TRUE(std::isfinite(q.w) && std::isfinite(q.x));
    // Flat sits at the origin with scale 1 on y, so world y can still reach 4. On x and z the zero
    // scale flattens whatever local value is stored, so 3 and 5 cannot be reached and only finite
    // values are asked for.
    EXPECT_NEAR(child->transform().position().y, 4, 1e-4) << "the unscaled axis still works";
}

TEST_F(ObjectsTest, EulerAnglesReadBackAsSet) {
    Object* o = world.createObject("O");
    o->transform().setEulerAngles({0, 200, 0});
    EXPECT_NEAR(o->transform().eulerAngles().y, 200, 1e-3);
    o->transform().setLocalEulerAngles({0, -40, 0});
    // Angles read back within one positive turn: -40 becomes -40 + 360 = 320, and the 200 above
    // stays 200 instead of turning into -160.
    EXPECT_NEAR(o->transform().localEulerAngles().y, 320, 1e-3);
}

TEST_F(ObjectsTest, ChildTransformsFollowTheirParentAtOnce) {
    Object* parent = world.createObject("P");
    Object* child = world.createObject("C", parent);
    child->transform().setLocalPosition({0, 0, 1});
    // This read matters: a world position remembered here must be dropped when the parent turns.
    // The 90 degree yaw then carries (0, 0, 1) to (1, 0, 0), with no frame run in between.
    EXPECT_EQ(child->transform().position(), Vec3(0, 0, 1));
    parent->transform().setRotation(eulerToRotation({0, 90, 0}));
    Vec3 p = child->transform().position();
    EXPECT_NEAR(p.x, 1, 1e-5);
    EXPECT_NEAR(p.z, 0, 1e-5);
}

// objects is the inside of the JSON array, without its brackets. The stream is a temporary that
// closes at the end of the statement, so the text is on disk before a load reads it.
void writeScene(const TempDir& dir, const std::string& name, const std::string& objects) {
    std::ofstream(dir / (name + ".scene.json"))
        << R"({"format": "pelmoras-objects", "version": 1, "objects": [)" << objects << "]}";
}

// Frame by frame: First is loaded at once, frame 1 runs it, and Second is requested. Frame 2 still
// updates Old and makes the swap at its end, so New starts in frame 3. The event names carry the
// label, the hook and the frame number.
TEST_F(ObjectsTest, SceneLoadTakesEffectAfterTheFrameAndKeptObjectsSurvive) {
    TempDir dir;
    writeScene(
        dir, "First",
        R"({"name": "Old", "components": [{"type": "Recorder", "fields": {"label": "Old"}}]})");
    writeScene(
        dir, "Second",
        R"({"name": "New", "components": [{"type": "Recorder", "fields": {"label": "New"}}]})");
    world.setSceneFolder(dir.path());
    LogCapture log;
    ASSERT_TRUE(world.loadSceneNow("First"));
    Object* kept = world.createObject("Service");
    kept->keepAcrossScenes();
    int ticks = 0;
    struct Ticker : Component {};
    // The counter is a parameter, not a capture: a coroutine keeps its parameters in its own
    // frame, while captures stay in the lambda object and are not copied there.
    auto tick = [](int& n) -> Routine {
        for (;;) {
            ++n;
            co_await WaitFrame{};
        }
    };
    kept->addComponent<Ticker>()->startRoutine(tick(ticks));
    world.runFrame(world.frameStep());

    world.loadScene("Second");
    EXPECT_NE(world.findObject("Old"), nullptr) << "nothing changes before the frame ends";
    world.runFrame(world.frameStep());
    EXPECT_EQ(events.count("Old.update@2"), 1) << "the old scene still steps in that frame";
    EXPECT_EQ(world.findObject("Old"), nullptr);
    EXPECT_NE(world.findObject("New"), nullptr);
    EXPECT_EQ(world.sceneName(), "Second");
    EXPECT_EQ(world.findObject("Service"), kept);
    EXPECT_TRUE(log.contains("Scene \"Second\" loaded"));
    // Two frames must add exactly two. A routine that was started again by the scene change, or
    // ran twice, would give another number.
    int before = ticks;
    world.runFrames(2);
    EXPECT_EQ(ticks, before + 2) << "routines of kept objects keep running";
    EXPECT_EQ(events.count("New.start@3"), 1);

    // A scene that cannot be read leaves the current one in place.
    world.loadScene("Missing");
    // The request is only acted on as this frame ends, so the failure and its log line cannot be
    // checked before it has run.
    world.runFrame(world.frameStep());
    EXPECT_NE(world.findObject("New"), nullptr);
    EXPECT_TRUE(log.contains("Scene \"Missing\" could not be loaded"));
}

}  // namespace
}  // namespace pel::testing
