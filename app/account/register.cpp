#include "app/account/register.h"

#include "app/account/cs_save_data.h"
#include "app/account/cs_user_account_info.h"
#include "engine/core/component_registry.h"

namespace pel::app {

void registerAccountComponents() {
    auto& registry = pel::ComponentRegistry::global();
    registry.add<CsUserAccountInfo::Instance>("CsUserAccountInfo");
    registry.add<CsSaveData::Instance>("CsSaveData");
}

}  // namespace pel::app
