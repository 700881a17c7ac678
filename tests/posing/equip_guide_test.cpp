/*
 * Checks that a figure's equipment marks show only while a fitting item is carried and the figure
 * is in a state to receive it. The test sets what is carried on a small replacement for the
 * holding component, runs a frame, and reads back which marks are active. Part numbers join the
 * two sides: a mark can show when the carried item's flag for the same part is set. A separate
 * test covers writes beyond the ends of the guide table.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/items/cs_item_info.h"
#include "app/items/cs_item_parts.h"
#include "app/placement/cs_hold_item_query.h"
#include "app/posing/cs_equip_guide_manager.h"
#include "engine/core/object.h"
#include "engine/core/world.h"

namespace pel::app {
namespace {

// Reports whatever the test last wrote into its fields. DUMMY with an empty root is the state of
// carrying nothing, both at the start and after letting go.
class Held : public CsHoldItemQuery {
public:
    CsItemInfo::eMODEL_TYPE GetHoldItemType() const override { return kind; }
    Object* GetHoldItemRoot() const override { return root.get(); }
    CsItemInfo::eMODEL_TYPE kind = CsItemInfo::DUMMY;
    Ref<Object> root;
};

// The figure has guides for parts Head (0), Hand (7) and Foot (14).
struct EquipCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    CsItemInfo::eMODEL_TYPE held;
    // Each value is an index into the item's flag table and must lie inside it.
    std::vector<int> heldParts;  // the carried item's enabled parts
    bool figurePut;
    bool figureCaught;
    bool heldIsFigure;        // the figure itself is what is carried
    // In the order the marks are created below, for parts 0, 7 and 14; the whole list is compared,
    // so it needs three entries.
    std::vector<bool> shown;  // Head, Hand, Foot
};

class EquipGuideTest : public ::testing::TestWithParam<EquipCase> {};

TEST_P(EquipGuideTest, ShowsOnlyGuidesTheHeldItemFits) {
    const EquipCase& c = GetParam();
    World world;
    Object* scene = world.createObject("Controller");
    auto* held = scene->addComponent<Held>();
    Object* figure = world.createObject("Figure");
    figure->setTag("ModelRoot");
    auto* info = figure->addComponent<CsItemInfo>();
    // The figure has to be put down and not be caught by the player before any mark may show.
    info->SetFirstPut(c.figurePut);
    info->SetPlayerCatch(c.figureCaught);
    Object* holder = world.createObject("EquipGuideManager", figure);
    std::vector<Object*> marks;
    auto* guides = holder->addComponent<CsEquipGuideManager>();
    for (int part : {0, 7, 14}) {
        marks.push_back(world.createObject("EquipGuide" + std::to_string(part), holder));
        // The part number stored here is what the item's flags are matched against.
        guides->GuideGroup.push_back({marks.back()->selfRef(), part, 1});
    }
    // Handed over directly, so the guides ask this object what is held.
    guides->SetItemAllCtlPosManager(held);
    Object* item = world.createObject("Ring");
    auto* flags = item->addComponent<CsItemEquipPartsFlg>();
    for (int part : c.heldParts) {
        // Only the listed parts are switched on; the others keep the component's initial value.
        flags->mFlg[static_cast<std::size_t>(part)] = true;
    }
    world.runFrame(world.frameStep());  // starts: every mark hidden
    for (Object* m : marks) {
        EXPECT_FALSE(m->activeSelf());
    }
    held->kind = c.held;
    // When the figure is its own carried object, the ring and its flags play no part, although the
    // reported type is still that of equipment.
    held->root = c.heldIsFigure ? figure->selfRef() : item->selfRef();
    // One frame must be enough for the marks to follow a change in what is held.
    world.runFrame(world.frameStep());
    std::vector<bool> shown;
    for (Object* m : marks) {
        shown.push_back(m->activeSelf());
    }
    // With flags 7 and 14, for example, Head stays hidden while Hand and Foot show: false, true,
    // true.
    EXPECT_EQ(shown, c.shown);
    // Letting go hides them again.
    held->kind = CsItemInfo::DUMMY;
    // Type and root are cleared together, so the guides never see a root without a matching type.
    held->root = Ref<Object>();
    world.runFrame(world.frameStep());
    for (Object* m : marks) {
        EXPECT_FALSE(m->activeSelf());
    }
}

// NoMatchingPart sets flags 3 and 9, for which the figure has no mark. FigureNotPutYet,
// FigureBeingCarried and NotEquipment do set flags that fit a mark, so there only the figure's
// state or the item's type can be what keeps the marks hidden.
INSTANTIATE_TEST_SUITE_P(Cases, EquipGuideTest,
                         ::testing::Values(EquipCase{"MatchingFlags",
                                                     CsItemInfo::EQUIPMENT,
                                                     {7, 14},
                                                     true,
                                                     false,
                                                     false,
                                                     {false, true, true}},
                                           EquipCase{"NoMatchingPart",
                                                     CsItemInfo::EQUIPMENT,
                                                     {3, 9},
                                                     true,
                                                     false,
                                                     false,
                                                     {false, false, false}},
                                           EquipCase{"FigureNotPutYet",
                                                     CsItemInfo::EQUIPMENT,
                                                     {0, 7},
                                                     false,
                                                     false,
                                                     false,
                                                     {false, false, false}},
                                           EquipCase{"FigureBeingCarried",
                                                     CsItemInfo::EQUIPMENT,
                                                     {0},
                                                     true,
                                                     true,
                                                     false,
                                                     {false, false, false}},
                                           EquipCase{"HeldIsTheFigureItself",
                                                     CsItemInfo::EQUIPMENT,
                                                     {0},
                                                     true,
                                                     false,
                                                     true,
                                                     {false, false, false}},
                                           EquipCase{"NotEquipment",
                                                     CsItemInfo::ORNAMENT,
                                                     {0, 7, 14},
                                                     true,
                                                     false,
                                                     false,
                                                     {false, false, false}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(EquipGuide, SetsetOutsideTheTableChangesNothing) {
    World world;
    Object* figure = world.createObject("Figure");
    auto* guides = figure->addComponent<CsEquipGuideManager>();
    // Makes two entries without objects, so 0 and 1 are the valid indices.
    guides->GuideGroup.resize(2);
    Object* mark = world.createObject("Mark");
    guides->setset(5, mark);
    guides->setset(-1, mark);
    // The last valid index still works after the two rejected calls, and entry 0 stays empty, so
    // neither of them was redirected into the table.
    guides->setset(1, mark);
    EXPECT_EQ(guides->GuideGroup[0].mObj.get(), nullptr);
    EXPECT_EQ(guides->GuideGroup[1].mObj.get(), mark);
}

}  // namespace
}  // namespace pel::app
