#pragma once

#include <vector>

#include "engine/core/handle.h"
#include "engine/math/math.h"
#include "engine/physics/physics.h"

namespace pel::app {

// A trigger volume (content tags it "WorldColorGive") that tints every item entering it with
// `WorldColor` through the toon materials' light switches and world colour, and gives the item
// its own light back when it has left. An item is inside while any of its receiving colliders
// (tagged "WorldColorReceive") is: its colliders are counted per item root, so an item with
// two of them inside is tinted once and keeps the tint until both have left.
class CsWorldColorCollider : public pel::physics::TriggerListener {
public:
    static constexpr const char* cTagReceive = "WorldColorReceive";

    Color WorldColor{1, 1, 1, 1};

    // A receiving collider inside, and the item root it tints.
    struct Receiver {
        const pel::Object* collider;  // identity only: on an exit it may be on its way out
        pel::Ref<pel::Object> root;
    };
    std::vector<Receiver> mInstanceID;

    void onTriggerEnter(pel::physics::Collider& other) override;
    void onTriggerExit(pel::physics::Collider& other) override;

    // Writes the switches and the world colour into every own material of the renderers under
    // `root`, inactive ones included.
    static void SetWorldColor(pel::Object& root, float lightSwitch, Color worldColor);
};

// Content may carry it; it does nothing.
class CsAutoSetWorldColorColliderParent : public pel::Component {
public:
    bool mMoto = false;
};

}  // namespace pel::app
