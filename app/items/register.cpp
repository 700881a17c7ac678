#include "app/items/register.h"

#include "app/items/cs_all_item_csv.h"
#include "app/items/cs_asset_bundle_dl_manager_item.h"
#include "app/items/cs_item_unuse_list.h"
#include "engine/core/component_registry.h"

namespace pel::app {

void registerItemComponents() {
    auto& registry = pel::ComponentRegistry::global();
    registry.add<CsAllItemCsv::Instance>("CsAllItemCsv");
    registry.add<CsItemUnuseList::Instance>("CsItemUnuseList");
    registry.add<CsAssetBundleDLManager_Item::Instance>("CsAssetBundleDLManager_Item");
}

}  // namespace pel::app
