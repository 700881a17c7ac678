/*
 * Adds the bundle manager's kept component to the global component registry under the name
 * "AssetBundleManager".
 */
#include "app/content/register.h"

#include "app/content/asset_bundle_manager.h"
#include "engine/core/component_registry.h"

namespace pel::app {

void registerContentComponents() {
    pel::ComponentRegistry::global().add<AssetBundleManager::Instance>("AssetBundleManager");
}

}  // namespace pel::app
