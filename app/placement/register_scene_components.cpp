/*
 * Adds the scene helper components to the global registry, with the fields and operations that can
 * be reached by name. It is called at the end of registerPlacementComponents.
 */
#include "app/placement/cs_look_at_camera.h"
#include "app/placement/cs_ui_pos.h"
#include "app/placement/cs_wall_culling.h"
#include "app/placement/cs_world_color_collider.h"
#include "app/placement/reflesh_probe.h"
#include "app/placement/register.h"
#include "engine/core/component_registry.h"

namespace pel::app {

void registerSceneComponents() {
    auto& registry = pel::ComponentRegistry::global();
    registry.add<CsWorldColorCollider>("CsWorldColorCollider")
        .field("WorldColor", &CsWorldColorCollider::WorldColor);
    registry.add<CsAutoSetWorldColorColliderParent>("CsAutoSetWorldColorColliderParent")
        .field("mMoto", &CsAutoSetWorldColorColliderParent::mMoto);
    registry.add<CsLookAtMainCamera>("CsLookAtMainCamera");
    // The two UI look-at types are registered separately, each with a UITransform bound to its own
    // class.
    registry.add<CsUILookAtCamera>("CsUILookAtCamera")
        .field("UITransform", &CsUILookAtCamera::UITransform);
    registry.add<CsUILookAtCamera_FileManager>("CsUILookAtCamera_FileManager")
        .field("UITransform", &CsUILookAtCamera_FileManager::UITransform);
    registry.add<CsWallCulling>("CsWallCulling").field("CullingObj", &CsWallCulling::CullingObj);
    registry.add<CsUIPos>("CsUIPos").field("Camera", &CsUIPos::Camera);
    // Setting the isReflesh field makes the next onUpdate start a capture, as the operation does,
    // but only the operation also clears isButtonActive and so hides the button. The capture id is
    // left out because onUpdate fills it in.
    registry.add<RefleshProbe>("RefleshProbe")
        .field("isReflesh", &RefleshProbe::isReflesh)
        .field("isButtonActive", &RefleshProbe::isButtonActive)
        .field("probeComponent", &RefleshProbe::probeComponent)
        .operation("OnReflesh", &RefleshProbe::OnReflesh);
}

}  // namespace pel::app
