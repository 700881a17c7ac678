#include <cmath>
#include <functional>
#include <iomanip>
#include <sstream>

#include "tests/ui/ui_fixture.h"

namespace pel::ui::testing {
namespace {

// Screen rectangles of the group's children as "x,y wxh".
std::vector<std::string> childRects(Object& group) {
    std::vector<std::string> out;
    for (const auto& child : group.children()) {
        Rect r = child->getComponent<RectTransform>()->screenRect();
        auto n = [](float v) { return std::to_string(static_cast<int>(std::lround(v))); };
        out.push_back(n(r.min.x) + "," + n(r.min.y) + " " + n(r.size.x) + "x" + n(r.size.y));
    }
    return out;
}

class LayoutTest : public UiTest {
protected:
    // A 300 x 400 panel with its lower-left corner at (100, 100), and three children of
    // 100 x 50, 80 x 60 and 60 x 40.
    template <class Group>
    Group* panelWithChildren() {
        Image* panel =
            element(canvas("Canvas"), "Panel", {0, 0}, {0, 0}, {0, 0}, {100, 100}, {300, 400});
        Object& p = panel->object();
        const Vec2 sizes[] = {{100, 50}, {80, 60}, {60, 40}};
        int i = 0;
        for (Vec2 size : sizes) {
            element(&p, "Child" + std::to_string(i++), {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f},
                    {0, 0}, size);
        }
        return p.addComponent<Group>();
    }
};

TEST_F(LayoutTest, VerticalGroupStacksFromTheTopWithPaddingAndSpacing) {
    auto* group = panelWithChildren<VerticalLayoutGroup>();
    group->setPadding({10, 20, 5, 15});  // left, right, top, bottom
    group->setSpacing(4);
    group->setChildForceExpand(0, false);
    group->setChildForceExpand(1, false);
    ui.updateLayout();
    // Top edge at y = 500; padding 5 from the top.
    EXPECT_EQ(childRects(group->object()),
              (std::vector<std::string>{"110,445 100x50", "110,381 80x60", "110,337 60x40"}));
    EXPECT_FLOAT_EQ(group->preferredSize(1), 5 + 50 + 4 + 60 + 4 + 40 + 15);
    EXPECT_FLOAT_EQ(group->preferredSize(0), 10 + 100 + 20);

    // Centred children; a child that ignores layout, and an inactive one, keep out of it.
    group->setChildAlignment(TextAnchor::UpperCenter);
    group->object().child(1)->addComponent<LayoutElement>()->setIgnoreLayout(true);
    group->object().child(2)->setActive(false);
    ui.updateLayout();
    EXPECT_EQ(childRects(group->object())[0], "195,445 100x50");
    EXPECT_FLOAT_EQ(group->preferredSize(1), 5 + 50 + 15);
}

TEST_F(LayoutTest, HorizontalGroupSharesSpareRoomWhenItControlsSizes) {
    auto* group = panelWithChildren<HorizontalLayoutGroup>();
    group->setSpacing(10);
    group->setChildControlSize(0, true);
    group->setChildControlSize(1, true);
    // Preferred widths from layout elements; all expand into the spare room.
    for (int i = 0; i < 3; ++i) {
        group->object().child(i)->addComponent<LayoutElement>()->setPreferredSize({50, 20});
    }
    ui.updateLayout();
    // 300 wide: 3 x 50 + 2 x 10 = 170, 130 spare shared out: 93.33 each; full height.
    EXPECT_EQ(childRects(group->object()),
              (std::vector<std::string>{"100,100 93x400", "203,100 93x400", "307,100 93x400"}));

    group->setChildForceExpand(0, false);
    group->setChildForceExpand(1, false);
    group->setChildAlignment(TextAnchor::LowerRight);
    ui.updateLayout();
    EXPECT_EQ(childRects(group->object()),
              (std::vector<std::string>{"230,100 50x20", "290,100 50x20", "350,100 50x20"}));
}

TEST_F(LayoutTest, GridFillsRowsFromTheUpperLeft) {
    auto* grid = panelWithChildren<GridLayoutGroup>();
    Object& p = grid->object();
    element(&p, "Child3", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {1, 1});
    grid->setCellSize({100, 100});
    grid->setSpacing({10, 20});
    grid->setConstraint(GridLayoutGroup::Constraint::FixedColumnCount);
    grid->setConstraintCount(3);
    ui.updateLayout();
    EXPECT_EQ(childRects(p), (std::vector<std::string>{"100,400 100x100", "210,400 100x100",
                                                       "320,400 100x100", "100,280 100x100"}));
    EXPECT_FLOAT_EQ(grid->preferredSize(1), 2 * 100 + 20);
    EXPECT_FLOAT_EQ(grid->preferredSize(0), 3 * 100 + 2 * 10);

    grid->setStartCorner(GridLayoutGroup::Corner::LowerRight);
    ui.updateLayout();
    EXPECT_EQ(childRects(p)[0], "320,280 100x100");
    EXPECT_EQ(childRects(p)[3], "320,400 100x100");
}

// Two screen canvases "A" and "B" and a world-space canvas "W", each with a 300 x 400 panel whose
// vertical group sizes three children, the middle one through a layout element.
struct ThreeCanvases {
    explicit ThreeCanvases(World& w) : world(w) {
        for (const char* name : {"A", "B", "W"}) {
            Object* c = world.createObject(name);
            auto* canvas = c->addComponent<Canvas>();
            if (std::string(name) == "W") {
                canvas->setRenderMode(RenderMode::WorldSpace);
                rectTransformOf(*c).setSizeDelta({600, 600});
            }
            Object* panel = world.createObject("Panel", c);
            RectTransform& rect = rectTransformOf(*panel);
            rect.setAnchors({0, 0}, {0, 0});
            rect.setPivot({0, 0});
            rect.setSizeDelta({300, 400});
            rect.setAnchoredPosition({100, 100});
            auto* group = panel->addComponent<VerticalLayoutGroup>();
            group->setSpacing(5);
            group->setChildControlSize(1, true);
            group->setChildForceExpand(1, false);
            for (int i = 0; i < 3; ++i) {
                Object* child = world.createObject("Child" + std::to_string(i), panel);
                rectTransformOf(*child).setSizeDelta({100.0f + 10 * i, 50});
                child->addComponent<Image>();
            }
            panel->child(1)->addComponent<LayoutElement>()->setPreferredSize({-1, 70});
            canvases.push_back(canvas);
        }
    }
    Object& panel(int canvas) const { return *canvases[canvas]->object().child(0); }
    Object& child(int canvas, int index) const { return *panel(canvas).child(index); }

    World& world;
    std::vector<Canvas*> canvases;
};

// Every active rectangle of the tree (inactive ones keep what they had), exactly: its local
// position and its size.
std::string exactLayout(const Object& object) {
    std::ostringstream out;
    if (!object.activeInHierarchy()) {
        return {};
    }
    out << std::hexfloat;
    if (const auto* rect = object.getComponent<RectTransform>()) {
        const Vec3 local = object.transform().localPosition();
        out << object.name() << " " << local.x << " " << local.y << " " << rect->rect().size.x
            << " " << rect->rect().size.y << "\n";
    }
    for (const auto& child : object.children()) {
        out << exactLayout(*child);
    }
    return out.str();
}

// Each change is laid out on the canvases it touches and no other, and what comes out is what
// laying out the changed tree from scratch gives; once it stands, nothing is laid out again.
TEST_F(LayoutTest, OnlyCanvasesThatChangedAreLaidOutAgainAndEndAsFromScratch) {
    struct Case {
        const char* what;
        std::function<void(ThreeCanvases&)> change;
        std::vector<bool> laidOut;  // A, B, W
    };
    const std::vector<Case> cases = {
        {"a child's size",
         [](ThreeCanvases& t) {
             rectTransformOf(t.child(0, 0)).setSizeDelta({40, 90});
         },
         {true, false, false}},
        {"the group's spacing",
         [](ThreeCanvases& t) { t.panel(1).getComponent<VerticalLayoutGroup>()->setSpacing(20); },
         {false, true, false}},
        {"a layout element's size",
         [](ThreeCanvases& t) {
             t.child(2, 1).getComponent<LayoutElement>()->setPreferredSize({-1, 30});
         },
         {false, false, true}},
        {"a child deactivated",
         [](ThreeCanvases& t) { t.child(0, 0).setActive(false); },
         {true, false, false}},
        {"a child destroyed",
         [](ThreeCanvases& t) { t.child(0, 1).destroy(); },
         {true, false, false}},
        {"a child moved among its siblings",
         [](ThreeCanvases& t) { t.child(0, 2).setSiblingIndex(0); },
         {true, false, false}},
        {"a child moved to another canvas",
         [](ThreeCanvases& t) { t.child(0, 0).setParent(&t.panel(1), false); },
         {true, true, false}},
        {"a new child",
         [](ThreeCanvases& t) {
             rectTransformOf(*t.world.createObject("Child3", &t.panel(2))).setSizeDelta({20, 20});
         },
         {false, false, true}},
        {"a direct move of a child the group places",
         [](ThreeCanvases& t) {
             t.child(0, 1).transform().setLocalPosition({7, 7, 0});
         },
         {true, false, false}},
        {"a direct move of the panel",
         [](ThreeCanvases& t) {
             t.panel(1).transform().setLocalPosition({-50, 20, 0});
         },
         {false, true, false}},
        {"the screen",
         [](ThreeCanvases& t) {
             t.world.service<Device>().setScreenSize({600, 900});
         },
         {true, true, false}},
    };
    auto settle = [](UiSystem& system) {
        for (int i = 0; i < 4; ++i) {
            system.updateLayout();
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World changed;
        changed.service<Device>().setScreenSize(kScreen);
        ThreeCanvases before(changed);
        UiSystem& system = changed.service<UiSystem>();
        settle(system);
        std::vector<std::uint64_t> passes;
        for (Canvas* canvas : before.canvases) {
            passes.push_back(canvas->layoutPasses());
        }
        system.updateLayout();
        for (std::size_t i = 0; i < passes.size(); ++i) {
            EXPECT_EQ(before.canvases[i]->layoutPasses(), passes[i]) << "still canvas " << i;
        }

        c.change(before);
        settle(system);
        for (std::size_t i = 0; i < passes.size(); ++i) {
            EXPECT_EQ(before.canvases[i]->layoutPasses() > passes[i], c.laidOut[i]) << i;
            passes[i] = before.canvases[i]->layoutPasses();
        }
        settle(system);
        for (std::size_t i = 0; i < passes.size(); ++i) {
            EXPECT_EQ(before.canvases[i]->layoutPasses(), passes[i]) << "stands still " << i;
        }

        World scratch;
        scratch.service<Device>().setScreenSize(kScreen);
        ThreeCanvases fresh(scratch);
        c.change(fresh);
        settle(scratch.service<UiSystem>());
        for (std::size_t i = 0; i < passes.size(); ++i) {
            EXPECT_EQ(exactLayout(before.canvases[i]->object()),
                      exactLayout(fresh.canvases[i]->object()))
                << i;
        }
    }
}

}  // namespace
}  // namespace pel::ui::testing
