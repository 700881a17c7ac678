#pragma once

#include <string>

#include <gtest/gtest.h>

#include "app/items/cs_item_info.h"
#include "app/placement/cs_camera_raycast.h"
#include "app/placement/cs_hold_item_query.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/render/camera.h"

namespace pel::app::testing {

// The catch-and-put controller's answers, set by the test.
class HeldItem : public CsHoldItemQuery {
public:
    CsItemInfo::eMODEL_TYPE GetHoldItemType() const override { return kind; }
    Object* GetHoldItemRoot() const override { return root.get(); }

    CsItemInfo::eMODEL_TYPE kind = CsItemInfo::DUMMY;
    Ref<Object> root;
};

// A main camera at the origin looking along +z, the ray caster and the held-item seam.
class RayTest : public ::testing::Test {
protected:
    void SetUp() override {
        Object* eye = world.createObject("Main Camera");
        eye->setTag("MainCamera");
        // Rays start on the near plane: 1 cm ahead.
        eye->addComponent<render::Camera>()->setNearClipPlane(0.01f);
        Object* caster = world.createObject("CameraRaycast");
        ray = caster->addComponent<CsCameraRaycast>();
        held = caster->addComponent<HeldItem>();
        ray->ItemAllPosManager = held->selfRef<CsHoldItemQuery>();
    }

    // A 1 m wide, 1 cm thin wall across the ray whose near face is `distance` ahead.
    Object* wall(const std::string& name, float distance, Object* parent = nullptr,
                 const std::string& tag = "Untagged") {
        Object* o = world.createObject(name, parent);
        o->setTag(tag);
        o->transform().setPosition({0, 0, distance + 0.005f});
        auto* box = o->addComponent<physics::BoxCollider>();
        box->setSize({1, 1, 0.01f});
        return o;
    }

    void frame() { world.runFrame(world.frameStep()); }

    World world;
    CsCameraRaycast* ray = nullptr;
    HeldItem* held = nullptr;
};

}  // namespace pel::app::testing
