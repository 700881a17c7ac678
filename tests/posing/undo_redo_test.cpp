#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/placement/cs_item_all_transform_undo_redo.h"
#include "engine/core/object.h"
#include "engine/core/world.h"

namespace pel::app {
namespace {

// Two handles A and B on one item; each step is a recorded move, an undo or a redo, and the
// expected positions (x of A, x of B) after it.
struct Step {
    char op;  // 'A' or 'B' moves that handle by +1 (recorded), 'u' undo, 'r' redo, 'c' clear
    float a;
    float b;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

class UndoRedoTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        Object* item = world.createObject("Item");
        history = item->addComponent<CsItemAllTransformUndoRedo>();
        a = world.createObject("A", item);
        b = world.createObject("B", item);
    }
    void move(Object& o) {
        history->ListAddS(o);
        o.transform().setPosition(o.transform().position() + Vec3{1, 0, 0});
        history->ListAddE(o);
    }

    World world;
    CsItemAllTransformUndoRedo* history = nullptr;
    Object* a = nullptr;
    Object* b = nullptr;
};

TEST_P(UndoRedoTest, WalksOneCursorOverTheHistory) {
    int index = 0;
    for (const Step& step : GetParam().steps) {
        switch (step.op) {
            case 'A':
                move(*a);
                break;
            case 'B':
                move(*b);
                break;
            case 'u':
                history->useUndo();
                break;
            case 'r':
                history->useRedo();
                break;
            case 'c':
                history->Clear();
                break;
        }
        EXPECT_FLOAT_EQ(a->transform().position().x, step.a) << "step " << index;
        EXPECT_FLOAT_EQ(b->transform().position().x, step.b) << "step " << index;
        ++index;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UndoRedoTest,
    ::testing::Values(
        Case{"NothingRecorded", {{'u', 0, 0}, {'r', 0, 0}, {'u', 0, 0}}},
        Case{"TwoMovesBackAndForth",
             {{'A', 1, 0},
              {'B', 1, 1},
              {'u', 1, 0},
              {'u', 0, 0},
              {'u', 0, 0},
              {'r', 1, 0},
              {'r', 1, 1},
              {'r', 1, 1}}},
        // A new move after an undo drops the undone move: it never comes back with a redo,
        // and every undo press moves something.
        Case{"NewMoveAfterUndo",
             {{'A', 1, 0},
              {'B', 1, 1},
              {'u', 1, 0},
              {'A', 2, 0},
              {'r', 2, 0},
              {'u', 1, 0},
              {'u', 0, 0},
              {'u', 0, 0},
              {'r', 1, 0},
              {'r', 2, 0},
              {'r', 2, 0}}},
        // Undo past the start stays at the start, and the redo that follows starts again at
        // the first move.
        Case{"UndoPastTheStart",
             {{'A', 1, 0}, {'u', 0, 0}, {'u', 0, 0}, {'u', 0, 0}, {'r', 1, 0}, {'r', 1, 0}}},
        Case{"ClearForgets", {{'A', 1, 0}, {'c', 1, 0}, {'u', 1, 0}, {'r', 1, 0}}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(UndoRedo, NewMoveAfterUndoCutsBothListsToTheSameLength) {
    World world;
    Object* item = world.createObject("Item");
    auto* history = item->addComponent<CsItemAllTransformUndoRedo>();
    Object* h = world.createObject("H", item);
    for (int i = 0; i < 3; ++i) {
        history->ListAddS(*h);
        h->transform().setPosition({float(i + 1), 0, 0});
        history->ListAddE(*h);
    }
    history->useUndo();
    history->useUndo();
    history->ListAddS(*h);
    h->transform().setPosition({9, 0, 0});
    history->ListAddE(*h);
    EXPECT_EQ(history->mListUndo.size(), 2u) << "the two undone moves are dropped";
    EXPECT_EQ(history->mListRedo.size(), 2u);
    EXPECT_FLOAT_EQ(history->mListRedo.back().mPosBackup.x, 9);
}

TEST(UndoRedo, AnUndoneHandleKeepsItsPlaceOnTheFigureWhereverTheFigureWentMeanwhile) {
    World world;
    Object* figure = world.createObject("Figure");
    auto* history = figure->addComponent<CsItemAllTransformUndoRedo>();
    Object* hand = world.createObject("Hand", figure);
    hand->transform().setLocalPosition({0.3f, 1.0f, 0});
    history->ListAddS(*hand);
    hand->transform().setLocalPosition({0.3f, 1.5f, 0.2f});
    history->ListAddE(*hand);
    // The figure is carried away and turned round.
    figure->transform().setPositionAndRotation({4, 0, -2}, angleAxis(90, axis::up));
    history->useUndo();
    EXPECT_NEAR(glm::length(hand->transform().localPosition() - Vec3(0.3f, 1.0f, 0)), 0, 1e-5f);
    history->useRedo();
    EXPECT_NEAR(glm::length(hand->transform().localPosition() - Vec3(0.3f, 1.5f, 0.2f)), 0, 1e-5f);
}

TEST(UndoRedo, ObjectDestroyedBeforeUndoIsSkippedWithoutMovingOthers) {
    World world;
    Object* item = world.createObject("Item");
    auto* history = item->addComponent<CsItemAllTransformUndoRedo>();
    Object* gone = world.createObject("Gone", item);
    Object* kept = world.createObject("Kept", item);
    for (Object* o : {kept, gone}) {
        history->ListAddS(*o);
        o->transform().setPosition({5, 0, 0});
        history->ListAddE(*o);
    }
    gone->destroy();
    history->useUndo();  // the destroyed one: nothing to move
    EXPECT_FLOAT_EQ(kept->transform().position().x, 5);
    history->useUndo();
    EXPECT_FLOAT_EQ(kept->transform().position().x, 0);
}

}  // namespace
}  // namespace pel::app
