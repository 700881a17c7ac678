/*
 * Tints an item's materials when a receiving collider enters and restores them when its last one
 * leaves, with mInstanceID as the record that links the two events.
 */
#include "app/placement/cs_world_color_collider.h"

#include <algorithm>

#include "app/items/cs_item_info.h"
#include "engine/core/object.h"
#include "engine/render/renderers.h"

namespace pel::app {

void CsWorldColorCollider::onTriggerEnter(pel::physics::Collider& other) {
    pel::Object& receiver = other.object();
    if (!receiver.compareTag(cTagReceive)) {
        return;
    }
    pel::Object* root = ItemRootUtility::GetMyRoot(&receiver);
    mInstanceID.push_back({&receiver, pel::Ref<pel::Object>(root)});
    // A second collider of the same item writes the tint again, which changes nothing while
    // WorldColor is the same.
    SetWorldColor(*root, 0, WorldColor);
}

void CsWorldColorCollider::onTriggerExit(pel::physics::Collider& other) {
    pel::Object& receiver = other.object();
    if (!receiver.compareTag(cTagReceive) || mInstanceID.empty()) {
        return;
    }
    auto entry = std::find_if(mInstanceID.begin(), mInstanceID.end(),
                              [&receiver](const Receiver& r) { return r.collider == &receiver; });
    pel::Object* root = nullptr;
    if (entry != mInstanceID.end()) {
        // The root it tinted, also when the item is being taken apart.
        root = entry->root.get();
        mInstanceID.erase(entry);
    } else {
        // An exit with no recorded entry still finds its item, so the light can be given back
        // below.
        root = ItemRootUtility::GetMyRoot(&receiver);
    }
    if (root == nullptr) {
        return;
    }
    // Example: colliders A and B of one item are inside. When A leaves, B's entry still names the
    // root and the tint stays; when B leaves no entry does, and the light is restored.
    const bool stillInside =
        std::any_of(mInstanceID.begin(), mInstanceID.end(),
                    [root](const Receiver& r) { return r.root.get() == root; });
    if (!stillInside) {
        SetWorldColor(*root, 1, Color{1, 1, 1, 1});
    }
}

void CsWorldColorCollider::SetWorldColor(pel::Object& root, float lightSwitch, Color worldColor) {
    // Skinned renderers are mesh renderers too.
    for (pel::render::MeshRenderer* renderer :
         root.getComponentsInChildren<pel::render::MeshRenderer>(true)) {
        for (const auto& material : renderer->materials()) {
            // The three switches move together: 0 comes with the tint, 1 with white on leaving.
            material->setFloat("_Is_LightColor_Base", lightSwitch);
            material->setFloat("_Is_LightColor_1st_Shade", lightSwitch);
            material->setFloat("_Is_LightColor_2nd_Shade", lightSwitch);
            material->setColor("_WorldColor", worldColor);
        }
    }
}

}  // namespace pel::app
