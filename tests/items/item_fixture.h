#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/account/cs_save_data.h"
#include "app/account/cs_user_account_info.h"
#include "app/items/cs_all_item_csv.h"
#include "app/items/cs_item_data_manager.h"
#include "app/items/cs_item_info.h"
#include "app/items/cs_item_unuse_list.h"
#include "app/placement/cs_pelmora_box.h"
#include "engine/core/component_registry.h"
#include "engine/core/world.h"
#include "tests/account/shop_fixture.h"

// Items built as small object trees that keep the template contract: the root tagged
// "ModelRoot" carries CsItemInfo and has a child "PlayerHoldPos".
namespace pel::testing {

using namespace pel::app;

inline Object* makeItem(World& world, const std::string& name, CsItemInfo::eMODEL_TYPE type, int id,
                        Object* parent = nullptr) {
    Object* root = world.createObject(name, parent);
    root->setTag("ModelRoot");
    auto* info = root->addComponent<CsItemInfo>();
    info->ModelType = type;
    info->SetID(id);
    world.createObject("PlayerHoldPos", root);
    world.createObject("Body", root);
    return root;
}

inline CsItemInfo& infoOf(Object* item) {
    return *item->getComponent<CsItemInfo>();
}

// The account and catalogue services as the title starts them.
inline void initializeAccountServices(World& world,
                                      std::string_view withdrawn = CsItemUnuseList::kBuiltInList) {
    CsSaveData::of(world).Initialize();
    CsUserAccountInfo::of(world).Initialize();
    CsAllItemCsv::of(world).Initialize();
    CsItemUnuseList::of(world).Initialize(withdrawn);
}

// Signs `account` in and keeps its sign-in, as the title does before the item download.
inline void signInAndKeep(World& world, const Credentials& account) {
    ASSERT_EQ(signIn(world, account), CsUserAccountInfo::kProgressComplete);
    ASSERT_TRUE(CsSaveData::of(world).SaveLoginInfo(1, account.email, account.password));
}

// A figure box with `variants` figures (inactive but the first), each pointing back at it.
struct FigureBoxFixture {
    FigureBoxFixture(World& world, int id, int variants, CsItemDataManager* manager) {
        box = makeItem(world, "FigureBox", CsItemInfo::FIGURE_BOX, id);
        infoOf(box).SetItemDataManager(manager);
        figureBox = box->addComponent<CsModelInfo>();
        for (int n = 0; n < variants; ++n) {
            Object* figure = makeItem(world, "Figure" + std::to_string(n), CsItemInfo::FIGURE, id);
            CsItemInfo& info = infoOf(figure);
            info.SetModelNum(n);
            info.SetModelBoxObject(box);
            info.SetItemDataManager(manager);
            figure->setActive(n == 0);
            figureBox->AddObjModel(figure);
            figures.push_back(Ref<Object>(figure));
        }
    }
    Object* box;
    CsModelInfo* figureBox;
    std::vector<Ref<Object>> figures;
};

}  // namespace pel::testing
