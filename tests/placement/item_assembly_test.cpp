/*
 * Checks which components AssembleCatchableItem gives an item, depending on who creates it and on
 * its kind. A table of cases names the expected set; each case builds a bare item in a new world,
 * assembles it twice and compares what it then carries. Presence is read through componentsOf,
 * while separate counts of the material cleaner and the movers show that the second call added
 * nothing to them.
 */
#include <string>
#include <typeindex>
#include <vector>

#include <gtest/gtest.h>

#include "app/items/cs_auto_destroy_materials.h"
#include "app/items/cs_item_info.h"
#include "app/items/cs_pelmora_mode.h"
#include "app/items/register.h"
#include "app/placement/cs_item_all_control_pos_catch.h"
#include "app/placement/cs_item_all_transform_undo_redo.h"
#include "app/placement/cs_item_put_movers.h"
#include "app/placement/cs_mode_anime_control.h"
#include "app/placement/cs_mode_figure_control.h"
#include "app/placement/item_assembly.h"
#include "app/placement/register.h"
#include "engine/core/world.h"

// What each creator makes an item of: the one list of an item's catch-and-put components.
namespace pel::app {
namespace {

// The catch-and-put components an item carries, by short name, in the order they sit on it.
std::vector<std::string> componentsOf(const Object& item) {
    // Pairs a short name with a test for one component type. The lambdas capture nothing, so they
    // convert to plain function pointers.
    struct Known {
        std::string name;
        bool (*on)(const Object&);
    };
    // The result follows the order of this table, whatever order the components were added in.
    // Expected lists must therefore use the same order, and a new component needs an entry here
    // before a case can name it.
    const Known known[] = {
        {"materials",
         [](const Object& o) { return o.getComponent<CsAutoDestroyMaterials>() != nullptr; }},
        {"mode", [](const Object& o) { return o.getComponent<CsPelmoraMode>() != nullptr; }},
        {"catch",
         [](const Object& o) { return o.getComponent<CsItemAllControlPosCatch>() != nullptr; }},
        {"plane",
         [](const Object& o) {
             return o.getComponent<CsItemAllControlPosARKitPlane>() != nullptr;
         }},
        {"plate",
         [](const Object& o) {
             return o.getComponent<CsItemAllControlPosOrnamentPlane>() != nullptr;
         }},
        {"undo",
         [](const Object& o) { return o.getComponent<CsItemAllTransformUndoRedo>() != nullptr; }},
        {"fit",
         [](const Object& o) { return o.getComponent<CsItemEquipControlPosFigure>() != nullptr; }},
        {"scale",
         [](const Object& o) { return o.getComponent<CsModeFigureControlScaSize>() != nullptr; }},
        {"destroy",
         [](const Object& o) { return o.getComponent<CsItemAllPosDestroy>() != nullptr; }},
        {"net",
         [](const Object& o) {
             return o.getComponent<CsItemFigureBoxControlPosWireNet>() != nullptr;
         }},
        {"rise",
         [](const Object& o) { return o.getComponent<CsItemOrnamentPosAppear>() != nullptr; }},
        {"returnBox",
         [](const Object& o) { return o.getComponent<CsItemFigureControlReturnBox>() != nullptr; }},
        {"glide",
         [](const Object& o) { return o.getComponent<CsModeFigureControlAppear>() != nullptr; }},
        {"stand", [](const Object& o) { return o.getComponent<CsModeAnimeControl>() != nullptr; }},
    };
    std::vector<std::string> found;
    for (const Known& k : known) {
        // Tells presence only: a component that sits on the item twice still gives one name.
        if (k.on(item)) {
            found.push_back(k.name);
        }
    }
    return found;
}

// `creator` and `kind` are the inputs, `expected` the names componentsOf should return, and `what`
// the label shown when a check fails.
struct Case {
    const char* what;
    ItemCreator creator;
    CsItemInfo::eMODEL_TYPE kind;
    std::vector<std::string> expected;
};

TEST(ItemAssembly, EachCreatorGivesItsOwnSetOnceAndOnlyOnce) {
    // Both groups are registered before any item is assembled, since the sets mix components from
    // items and placement.
    registerItemComponents();
    registerPlacementComponents();
    // Creator and kind decide together: PlacedInWorld gives an ornament "destroy" and "net", but a
    // figure "returnBox", "glide" and "stand". An ornament out of the item box differs from a
    // placed one by "rise" alone, and a built-in item gets the shortest set, without "plate",
    // "fit" or "scale".
    const std::vector<Case> cases = {
        {"out of the item box",
         ItemCreator::ItemBoxPage,
         CsItemInfo::ORNAMENT,
         {"materials", "mode", "catch", "plane", "plate", "undo", "fit", "scale", "destroy", "net",
          "rise"}},
        {"a figure out of its box",
         ItemCreator::FigureBox,
         CsItemInfo::FIGURE,
         {"materials", "mode", "catch", "plane", "plate", "undo", "fit", "scale", "returnBox",
          "glide", "stand"}},
        {"a built-in item",
         ItemCreator::InitialPlacement,
         CsItemInfo::FIGURE_BOX,
         {"materials", "mode", "catch", "plane", "undo"}},
        {"placed in the world",
         ItemCreator::PlacedInWorld,
         CsItemInfo::ORNAMENT,
         {"materials", "mode", "catch", "plane", "plate", "undo", "fit", "scale", "destroy",
          "net"}},
        {"a figure placed in the world",
         ItemCreator::PlacedInWorld,
         CsItemInfo::FIGURE,
         {"materials", "mode", "catch", "plane", "plate", "undo", "fit", "scale", "returnBox",
          "glide", "stand"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new world for each case, so nothing carries over from the one before.
        World world;
        Object* item = world.createObject("Item");
        item->setTag("ModelRoot");
        // The kind has to be set before assembling, because the choice of components depends on
        // it.
        item->addComponent<CsItemInfo>()->ModelType = c.kind;
        // The figure box's own set already carries a material cleaner: it is not added twice.
        item->addComponent<CsAutoDestroyMaterials>();
        AssembleCatchableItem(*item, c.creator, {});
        // The repeated call must leave the item as it was. The name list cannot show a doubled
        // component, which is why the counts below are needed.
        AssembleCatchableItem(*item, c.creator, {});
        EXPECT_EQ(componentsOf(*item), c.expected);
        EXPECT_EQ(item->getComponents<CsAutoDestroyMaterials>().size(), 1u);
        // Counts through the common type CsItemPutMover, so the expected number is how many names
        // in the list stand for movers. For the ornament out of the item box these are plane,
        // plate, fit, destroy and net, which makes 5; for a figure they are plane, plate, fit and
        // returnBox, which makes 4.
        EXPECT_EQ(item->getComponents<CsItemPutMover>().size(),
                  static_cast<std::size_t>(std::count_if(c.expected.begin(), c.expected.end(),
                                                         [](const std::string& n) {
                                                             return n == "plane" || n == "plate" ||
                                                                    n == "fit" || n == "destroy" ||
                                                                    n == "net" || n == "returnBox";
                                                         })))
            << "each mover once, however often the item is assembled";
        // The figure out of its box carries the same components, so the set alone does not tell
        // the two apart; the state of the appearing step is checked for the placed one.
        if (c.creator == ItemCreator::PlacedInWorld && c.kind == CsItemInfo::FIGURE) {
            EXPECT_TRUE(item->getComponent<CsModeFigureControlAppear>()->isProgressAPPEAR())
                << "a figure standing in the world can be caught at once";
        }
    }
}

}  // namespace
}  // namespace pel::app
