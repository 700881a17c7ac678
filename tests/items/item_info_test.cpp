#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "app/items/cs_auto_destroy_materials.h"
#include "app/items/cs_item_info.h"
#include "app/items/cs_item_parts.h"
#include "app/items/register.h"
#include "engine/core/object_format.h"
#include "engine/core/world.h"
#include "engine/render/material.h"
#include "engine/render/register.h"
#include "engine/render/renderers.h"
#include "tests/items/item_fixture.h"
#include "tests/support/log_capture.h"

namespace pel::testing {

using namespace pel::app;
namespace {

using Size = CsItemInfo::eMODELSIZETYPE;

// An item read from content, so that the record's fields are what a template gives.
Object* itemFromContent(World& world, const std::string& fields, bool withHoldPoint = true) {
    const std::string children = withHoldPoint ? R"([{"name": "PlayerHoldPos"}])" : "[]";
    const std::string text = R"({"format": "pelmoras-objects", "version": 1, "objects": [
        {"name": "Model", "tag": "ModelRoot",
         "components": [{"type": "CsItemInfo", "fields": )" +
                             fields + R"(}], "children": )" + children + "}]}";
    auto tree = loadTemplate(world, text);
    EXPECT_TRUE(tree) << (tree ? "" : tree.error().message);
    return tree ? world.adopt(*tree) : nullptr;
}

class ItemInfoTest : public ::testing::Test {
protected:
    ItemInfoTest() { registerItemComponents(); }
    World world;
};

TEST_F(ItemInfoTest, CollectorVectorsComeFromTheBaseSize) {
    struct Case {
        const char* fields;
        float base;  // what every collector vector is computed from
        bool warned;
    };
    const Case cases[] = {
        {R"({"SizeBase": 2.8})", 2.8f, false},
        {R"({"SizeBase": 0})", 1.0f, true},
        {R"({"SizeBase": -3})", 1.0f, true},
        {R"({})", 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        LogCapture log;
        CsItemInfo& info = infoOf(itemFromContent(world, c.fields));
        EXPECT_FLOAT_EQ(info.SizeBase, c.base);
        EXPECT_EQ(log.contains("is not a positive size"), c.warned);
        const std::pair<Vec3 (CsItemInfo::*)(), float> getters[] = {
            {&CsItemInfo::gSize1, c.base},
            {&CsItemInfo::gSize4, c.base * 0.25f},
            {&CsItemInfo::gSize7, c.base / 7},
            {&CsItemInfo::gSize12, c.base / 12},
            {&CsItemInfo::gSize60, c.base / 60},
            {&CsItemInfo::gSize144, c.base / 144},
            {&CsItemInfo::gSizeMyBox, 0.1f},
            {&CsItemInfo::gSizePlayerHold, 0.15f},
            {&CsItemInfo::gSizeFirstPut, c.base / 7},
        };
        for (const auto& [getter, expected] : getters) {
            const Vec3 v = (info.*getter)();
            EXPECT_FLOAT_EQ(v.x, expected);
            EXPECT_EQ(v.x, v.y);
            EXPECT_EQ(v.y, v.z);
        }
    }
    CsItemInfo* late = world.createObject("Late")->addComponent<CsItemInfo>();
    EXPECT_EQ(late->gSize4(), Vec3(0.25f)) << "created ones compute at once";
    Object* dormant = world.createObject("Dormant");
    dormant->setActive(false);
    CsItemInfo* early = dormant->addComponent<CsItemInfo>();
    early->SizeBase = std::numeric_limits<float>::quiet_NaN();
    LogCapture log;
    // A base that is no number, asked before the component's creation.
    EXPECT_EQ(early->gSize12(), Vec3(1.0f / 12));
    EXPECT_TRUE(log.contains("is not a positive size"));
}

TEST_F(ItemInfoTest, GettersSetTheCurrentTypeAndLookupsDoNot) {
    CsItemInfo& info = infoOf(itemFromContent(world, R"({"SizeBase": 1.4, "DefaultSizeType": 0})"));
    const std::pair<Vec3 (CsItemInfo::*)(), Size> getters[] = {
        {&CsItemInfo::gSize1, CsItemInfo::SIZE1},
        {&CsItemInfo::gSize4, CsItemInfo::SIZE4},
        {&CsItemInfo::gSize7, CsItemInfo::SIZE7},
        {&CsItemInfo::gSize12, CsItemInfo::SIZE12},
        {&CsItemInfo::gSize60, CsItemInfo::SIZE60},
        {&CsItemInfo::gSize144, CsItemInfo::SIZE144},
        {&CsItemInfo::gSizeMyBox, CsItemInfo::SIZEMYBOX},
        {&CsItemInfo::gSizePlayerHold, CsItemInfo::SIZEPLAYERHOLD},
        {&CsItemInfo::gSizeFirstPut, CsItemInfo::SIZE1},
    };
    for (const auto& [getter, type] : getters) {
        SCOPED_TRACE(static_cast<int>(type));
        const Vec3 v = (info.*getter)();
        EXPECT_EQ(info.GetModelSizeTypeNow(), type);
        EXPECT_EQ(info.GetModelSizeTypeNowScale(), v);
        EXPECT_EQ(info.GetModelSizeTypeScale(type), v);
    }
    // A loader copies the six vectors, then scales into the box: the box type stays.
    info.gSize1();
    info.gSize144();
    info.gSizeMyBox();
    EXPECT_EQ(info.GetModelSizeTypeNow(), CsItemInfo::SIZEMYBOX);
    EXPECT_EQ(info.GetModelSizeTypeScale(CsItemInfo::SIZEFIRSTPUT), Vec3(1.4f));
    EXPECT_EQ(info.GetModelSizeTypeScale(CsItemInfo::SIZE7), Vec3(0.2f));
    EXPECT_EQ(info.GetModelSizeTypeScale(42), Vec3(0.2f));
    EXPECT_EQ(info.GetModelSizeTypeScale(-1), Vec3(0.2f));
    EXPECT_EQ(info.GetModelSizeTypeNow(), CsItemInfo::SIZEMYBOX);
    info.SetModelSizeTypeNow(CsItemInfo::SIZE60);
    EXPECT_EQ(info.GetModelSizeTypeNowScale(), Vec3(1.4f / 60));
}

TEST_F(ItemInfoTest, OddKindsAndDefaultTypesGiveAUsableItem) {
    struct Case {
        const char* fields;
        float firstPut;
        int typeAfterFirstPut;
        const char* warning;
    };
    const Case cases[] = {
        {R"({"DefaultSizeType": 6})", 1.0f / 7, CsItemInfo::SIZEMYBOX, nullptr},
        {R"({"DefaultSizeType": 3})", 1.0f / 12, CsItemInfo::SIZE12, nullptr},
        {R"({"DefaultSizeType": 42})", 1.0f / 7, 42, "unknown default size type 42"},
        {R"({"ModelType": 99})", 1.0f / 7, CsItemInfo::SIZE7, "unknown model type 99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        LogCapture log;
        CsItemInfo& info = infoOf(itemFromContent(world, c.fields));
        EXPECT_FLOAT_EQ(info.gSizeFirstPut().x, c.firstPut);
        EXPECT_EQ(static_cast<int>(info.GetModelSizeTypeNow()), c.typeAfterFirstPut);
        if (c.warning != nullptr) {
            EXPECT_TRUE(log.contains(c.warning));
        }
    }
}

TEST_F(ItemInfoTest, AnItemWithoutAHoldPointIsHeldByItsRoot) {
    LogCapture log;
    Object* item = itemFromContent(world, "{}", false);
    EXPECT_EQ(infoOf(item).PlayerHoldPos(), item);
    EXPECT_TRUE(log.contains("no child \"PlayerHoldPos\""));
}

TEST_F(ItemInfoTest, PropertiesAndReferencesThatGoAway) {
    Object* figure = makeItem(world, "Figure", CsItemInfo::FIGURE, 101);
    CsItemInfo& info = infoOf(figure);
    EXPECT_EQ(info.PlayerHoldPos(), figure->findChild("PlayerHoldPos"));
    CsItemInfo* fresh = world.createObject("Fresh")->addComponent<CsItemInfo>();
    EXPECT_EQ(fresh->ID(), -1);
    EXPECT_EQ(fresh->ModelType, CsItemInfo::FIGURE);
    EXPECT_EQ(fresh->DefaultSizeType, CsItemInfo::SIZE7);
    EXPECT_FALSE(fresh->FirstPut());
    EXPECT_FALSE(fresh->PlayerCatch());
    Object* box = world.createObject("Box");
    Object* in = world.createObject("FigureAppearPosA", box);
    Object* out = world.createObject("FigureAppearPosB", box);
    info.SetModelBoxObject(box);
    info.SetAppearTransIn(in);
    info.SetAppearTransOut(out);
    info.SetModelNum(2);
    info.SetFirstPut(true);
    info.SetPlayerCatch(true);
    info.SetMarvek(true);
    EXPECT_EQ(info.ModelBoxObject(), box);
    EXPECT_EQ(info.AppearTransIn(), in);
    EXPECT_EQ(info.AppearTransOut(), out);
    EXPECT_EQ(info.ModelNum(), 2);
    EXPECT_TRUE(info.FirstPut() && info.PlayerCatch() && info.Marvek());
    box->destroy();
    EXPECT_EQ(info.ModelBoxObject(), nullptr);
    EXPECT_EQ(info.AppearTransIn(), nullptr);
    EXPECT_EQ(info.ItemDataManager(), nullptr);
}

TEST_F(ItemInfoTest, TheItemRootIsTheNearestTaggedParent) {
    Object* top = world.createObject("World");
    Object* item = makeItem(world, "Item", CsItemInfo::ORNAMENT, 1, top);
    Object* body = item->findChild("Body");
    Object* deep = world.createObject("Deep", world.createObject("Mid", body));
    Object* inner = makeItem(world, "Inner", CsItemInfo::EQUIPMENT, 2, item);
    Object* untagged = world.createObject("Loose", world.createObject("LooseTop"));
    struct Case {
        Object* from;
        Object* root;
    };
    const Case cases[] = {
        {deep, item},
        {body, item},
        {inner->findChild("Body"), inner},
        // Its own tag is not looked at: a tagged object with a parent is not its own root.
        {inner, item},
        {item, top},
        {top, top},
        {untagged, untagged->parent()},
        {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from ? c.from->name() : "none");
        EXPECT_EQ(ItemRootUtility::GetMyRoot(c.from), c.root);
    }
}

TEST_F(ItemInfoTest, EquipPartsAndMenuEntriesFromContent) {
    auto tree = loadTemplate(world, R"({"format": "pelmoras-objects", "version": 1, "objects": [
        {"name": "Wing", "components": [{"type": "CsItemEquipPartsFlg",
          "fields": {"mFlg": [false, false, false, false, true, false, false, true]}}]}]})");
    ASSERT_TRUE(tree);
    auto* parts = world.adopt(*tree)->getComponent<CsItemEquipPartsFlg>();
    ASSERT_NE(parts, nullptr);
    for (int p = 0; p < 17; ++p) {
        EXPECT_EQ(parts->isEquipEnable(p), p == 4 || p == 7) << CsItemEquipPartsFlg::mStrParts[p];
    }
    EXPECT_EQ(CsItemEquipPartsFlg::mStrParts[11], "Fingers");
    EXPECT_EQ(CsItemEquipPartsFlg::mStrParts[16], "Other");
    LogCapture log;
    EXPECT_FALSE(parts->isEquipEnable(17));
    EXPECT_FALSE(parts->isEquipEnable(-1));
    EXPECT_TRUE(log.contains("no body part 17"));
    EXPECT_FALSE(loadTemplate(world, R"({"format": "pelmoras-objects", "version": 1, "objects": [
        {"name": "Bad", "components": [{"type": "CsItemEquipPartsFlg",
          "fields": {"mFlg": [true, true, true, true, true, true, true, true, true, true,
                              true, true, true, true, true, true, true, true]}}]}]})")
                     .ok())
        << "eighteen flags for seventeen parts";

    auto* entry = world.createObject("Entry")->addComponent<CsUI3DModelInfo>();
    EXPECT_EQ(entry->ModelName, "Dummy");
    EXPECT_EQ(entry->ModelPath, "Dummy");
    Object* box = world.createObject("MenuBox");
    box->transform().setPosition({1, 2, 3});
    box->transform().setEulerAngles({0, 90, 0});
    entry->SetBoxObject(box);
    const Vec3 appear = entry->AppearPos();
    EXPECT_NEAR(appear.x, 1.2f, 1e-5f);
    EXPECT_NEAR(appear.y, 2.0f, 1e-5f);
    EXPECT_NEAR(appear.z, 3.0f, 1e-5f);
    box->destroy();
    EXPECT_EQ(entry->AppearPos(), appear) << "remembered";
}

TEST_F(ItemInfoTest, MaterialCopiesGoWithTheItem) {
    render::registerRenderComponents();
    auto shared = render::Material::create("lit", "Skin");
    std::vector<std::weak_ptr<render::Material>> copies;
    for (int cycle = 0; cycle < 100; ++cycle) {
        Object* item = makeItem(world, "Item", CsItemInfo::ORNAMENT, 1);
        item->addComponent<CsAutoDestroyMaterials>();
        Object* hidden = world.createObject("Hidden", item);
        for (Object* o : {item->findChild("Body"), world.createObject("Hair", hidden)}) {
            auto* renderer = o->addComponent<render::MeshRenderer>();
            renderer->setSharedMaterials({shared, shared});
        }
        // A part switched off (a costume piece not worn) is cleaned up all the same.
        hidden->setActive(false);
        world.runFrames(1);
        for (auto* renderer : item->getComponentsInChildren<render::MeshRenderer>(true)) {
            for (const auto& copy : renderer->materials()) {
                copies.push_back(copy);
            }
        }
        EXPECT_EQ(item->findChild("Body")->getComponents<CsAutoDestroyMaterials>().size(), 1u);
        EXPECT_EQ(hidden->findChild("Hair")->getComponents<CsAutoDestroyMaterials>().size(), 1u);
        infoOf(item).DestroyHierarchy();
        // Released at once, not only when the frame frees the objects.
        for (const auto& copy : copies) {
            EXPECT_TRUE(copy.expired());
        }
    }
    EXPECT_EQ(copies.size(), 400u);
    EXPECT_EQ(shared.use_count(), 1);
}

}  // namespace
}  // namespace pel::testing
