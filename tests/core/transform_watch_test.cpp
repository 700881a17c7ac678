#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "tests/core/core_fixture.h"
#include "tests/support/log_capture.h"

namespace pel::testing {
namespace {

// Names of the transforms it was told about, in order.
class NameRecorder : public TransformWatcher {
public:
    void transformChanged(Transform& transform) override {
        told.push_back(transform.object().name());
    }
    std::vector<std::string> told;
};

// Root ← Mid ← Leaf, and Other beside them; Mid, Leaf and Other are watched, all are clean.
struct Tree {
    explicit Tree(World& world) {
        id = world.transformWatchers().add(watcher);
        root = world.createObject("Root");
        mid = world.createObject("Mid", root);
        leaf = world.createObject("Leaf", mid);
        other = world.createObject("Other");
        root->transform().setLocalPose({1, 0, 0}, eulerToRotation({0, 30, 0}), Vec3(2));
        mid->transform().setLocalPosition({0, 1, 0});
        leaf->transform().setLocalPosition({0, 0, 1});
        for (Object* o : {mid, leaf, other}) {
            o->transform().setWatchedBy(id, true);
        }
        readAll();
    }
    void readAll() {
        for (Object* o : {root, mid, leaf, other}) {
            (void)o->transform().position();
        }
        watcher.told.clear();
    }

    NameRecorder watcher;
    int id;
    Object* root;
    Object* mid;
    Object* leaf;
    Object* other;
};

TEST_F(WorldTest, WatchersHearEachChangeOfAWatchedTransformOnce) {
    struct Case {
        const char* what;
        std::function<void(Tree&)> act;
        std::vector<std::string> told;  // sorted
    };
    const std::vector<Case> cases = {
        {"own write",
         [](Tree& t) {
             t.leaf->transform().setLocalPosition({0, 0, 2});
         },
         {"Leaf"}},
        {"world-space write",
         [](Tree& t) {
             t.mid->transform().setPosition({4, 4, 4});
         },
         {"Leaf", "Mid"}},
        {"unwatched ancestor",
         [](Tree& t) { t.root->transform().setLocalScale(Vec3(3)); },
         {"Leaf", "Mid"}},
        {"writes before a read are one change",
         [](Tree& t) {
             t.leaf->transform().setLocalRotation(eulerToRotation({0, 10, 0}));
             t.leaf->transform().setLocalPosition({1, 0, 0});
             t.mid->transform().setLocalScale(Vec3(0.5f));
         },
         {"Leaf", "Mid"}},
        {"a read arms the next notice",
         [](Tree& t) {
             t.leaf->transform().setLocalPosition({0, 0, 3});
             (void)t.leaf->transform().localToWorld();
             t.leaf->transform().setLocalPosition({0, 0, 4});
         },
         {"Leaf", "Leaf"}},
        {"new parent keeping the world pose",
         [](Tree& t) { t.leaf->setParent(t.other); },
         {"Leaf"}},
        {"new parent keeping the local pose",
         [](Tree& t) { t.mid->setParent(nullptr, false); },
         {"Leaf", "Mid"}},
        {"unwatched, then watched again",
         [](Tree& t) {
             t.other->transform().setWatchedBy(t.id, false);
             t.other->transform().setLocalPosition({9, 0, 0});
             (void)t.other->transform().position();
             t.other->transform().setWatchedBy(t.id, true);
             t.other->transform().setLocalPosition({8, 0, 0});
         },
         {"Other"}},
        {"activity is not a transform change",
         [](Tree& t) {
             t.mid->setActive(false);
             t.mid->setActive(true);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World fresh;
        Tree tree(fresh);
        c.act(tree);
        std::vector<std::string> told = tree.watcher.told;
        std::sort(told.begin(), told.end());
        EXPECT_EQ(told, c.told);
    }
}

// A watcher that keeps what it was told in a set and reads those transforms at its next query
// must see every world pose change: random writes, reads and reparenting in a random tree, and
// at each query every transform it was not told about still has the pose it last read.
TEST_F(WorldTest, AWatcherThatReadsWhatItWasToldNeverMissesAMove) {
    class Pending : public TransformWatcher {
    public:
        void transformChanged(Transform& transform) override { told.insert(&transform); }
        std::set<Transform*> told;
    } watcher;
    int id = world.transformWatchers().add(watcher);
    std::mt19937 random(7);
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    auto spread = [&] { return std::uniform_real_distribution<float>(-2, 2)(random); };

    std::vector<Object*> objects;
    for (int i = 0; i < 40; ++i) {
        Object* parent = objects.empty() || pick(4) == 0 ? nullptr : objects[pick(objects.size())];
        objects.push_back(world.createObject("O" + std::to_string(i), parent));
    }
    std::map<Transform*, Mat4> seen;
    for (std::size_t i = 0; i < objects.size(); i += 2) {
        Transform& t = objects[i]->transform();
        t.setWatchedBy(id, true);
        seen[&t] = t.localToWorld();
    }
    watcher.told.clear();

    int moves = 0;
    for (int step = 0; step < 400; ++step) {
        Object* o = objects[pick(objects.size())];
        Transform& t = o->transform();
        switch (pick(6)) {
            case 0:
                t.setLocalPosition({spread(), spread(), spread()});
                break;
            case 1:
                t.setRotation(eulerToRotation({spread() * 90, spread() * 90, 0}));
                break;
            case 2:
                t.setLocalScale(Vec3(1 + spread() * 0.2f));
                break;
            case 3: {
                Object* parent = objects[pick(objects.size())];
                o->setParent(parent == o || parent->isChildOf(*o) ? nullptr : parent, pick(2) == 0);
                break;
            }
            case 4:
                // Reading any transform makes it and its ancestors clean.
                (void)t.position();
                break;
            default:
                // The watcher's query.
                for (auto& [transform, matrix] : seen) {
                    if (watcher.told.count(transform) == 0) {
                        ASSERT_EQ(transform->localToWorld(), matrix)
                            << transform->object().name() << " moved untold at step " << step;
                    } else {
                        moves += transform->localToWorld() != matrix ? 1 : 0;
                        matrix = transform->localToWorld();
                    }
                }
                watcher.told.clear();
        }
    }
    EXPECT_GT(moves, 50) << "too few real moves to compare";
}

TEST_F(WorldTest, EachWatcherHearsOnlyItsOwnTransformsWhileItIsRegistered) {
    NameRecorder first;
    NameRecorder second;
    TransformWatchers& watchers = world.transformWatchers();
    int a = watchers.add(first);
    int b = watchers.add(second);
    ASSERT_NE(a, b);
    Object* both = world.createObject("Both");
    Object* onlyB = world.createObject("OnlyB");
    both->transform().setWatchedBy(a, true);
    both->transform().setWatchedBy(b, true);
    onlyB->transform().setWatchedBy(b, true);
    EXPECT_TRUE(both->transform().isWatchedBy(a));
    EXPECT_FALSE(onlyB->transform().isWatchedBy(a));
    for (Object* o : {both, onlyB}) {
        (void)o->transform().position();
        o->transform().setLocalPosition({1, 2, 3});
    }
    EXPECT_EQ(first.told, std::vector<std::string>{"Both"});
    EXPECT_EQ(second.told, (std::vector<std::string>{"Both", "OnlyB"}));

    watchers.remove(a);
    (void)both->transform().position();
    both->transform().setLocalPosition({0, 0, 0});
    EXPECT_EQ(first.told.size(), 1u) << "a removed watcher is told nothing";
    EXPECT_EQ(second.told.size(), 3u);

    // The slots are few; a watcher that finds none is told so and marks nothing.
    LogCapture log;
    std::vector<NameRecorder> more(TransformWatchers::kMaxWatchers);
    int last = 0;
    for (NameRecorder& w : more) {
        last = watchers.add(w);
    }
    EXPECT_EQ(last, -1);
    EXPECT_TRUE(log.contains("All 8 transform watchers of the world are taken"));
    onlyB->transform().setWatchedBy(-1, true);
    EXPECT_FALSE(onlyB->transform().isWatchedBy(-1));
}

// Counts what a listener hears.
class CountingListener : public TransformListener {
public:
    void localValuesChanged() override { ++local; }
    void hierarchyChanged() override { ++hierarchy; }
    int local = 0;
    int hierarchy = 0;
};

TEST_F(WorldTest, AListenerHearsEachLocalWriteAndEachChangeOfItsPlace) {
    struct Case {
        const char* what;
        std::function<void(Tree&)> act;
        int local;
        int hierarchy;
    };
    const std::vector<Case> cases = {
        {"own writes, each one",
         [](Tree& t) {
             t.mid->transform().setLocalPosition({0, 2, 0});
             t.mid->transform().setLocalPosition({0, 2, 0});
             t.mid->transform().setLocalRotation(eulerToRotation({0, 10, 0}));
             t.mid->transform().setLocalScale(Vec3(2));
         },
         4, 0},
        {"world-space write",
         [](Tree& t) {
             t.mid->transform().setPosition({4, 4, 4});
         },
         1, 0},
        {"writes of the parent and the child are not its own",
         [](Tree& t) {
             t.root->transform().setLocalPosition({5, 0, 0});
             t.leaf->transform().setLocalPosition({0, 0, 5});
         },
         0, 0},
        {"a new parent", [](Tree& t) { t.mid->setParent(t.other, false); }, 0, 2},
        {"a new parent keeping the world pose", [](Tree& t) { t.mid->setParent(t.other); }, 1, 2},
        {"a child leaves", [](Tree& t) { t.leaf->setParent(nullptr); }, 0, 1},
        {"a child comes", [](Tree& t) { t.other->setParent(t.mid, false); }, 0, 1},
        {"a child is destroyed", [](Tree& t) { t.leaf->destroy(); }, 0, 1},
        {"a child moves among its siblings",
         [](Tree& t) {
             t.other->setParent(t.mid, false);
             t.other->setSiblingIndex(0);
         },
         0, 2},
        {"activity, its own or an ancestor's",
         [](Tree& t) {
             t.mid->setActive(false);
             t.mid->setActive(true);
             t.root->setActive(false);
         },
         0, 3},
        {"an inactive object's activity does not change",
         [](Tree& t) {
             t.root->setActive(false);
             t.mid->setActive(false);
             t.mid->setActive(true);
         },
         0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World fresh;
        Tree tree(fresh);
        CountingListener listener;
        tree.mid->transform().setListener(&listener);
        c.act(tree);
        EXPECT_EQ(listener.local, c.local);
        EXPECT_EQ(listener.hierarchy, c.hierarchy);
        tree.mid->transform().setListener(nullptr);
    }
}

}  // namespace
}  // namespace pel::testing
