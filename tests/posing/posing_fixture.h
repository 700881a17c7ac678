#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/items/cs_model_key_object.h"
#include "app/posing/cs_ik_guide.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/render/renderers.h"
#include "engine/ui/graphic.h"

namespace pel::app::testing {

// Instancing a panel template (and loading a figure) needs the registered components.
inline void registerOnce() {
    static const bool done = [] {
        registerAppComponents();
        return true;
    }();
    (void)done;
}

// A figure root (inactive until `finish`, so components see their fields at creation) with
// guide groups made of handles named "IKGuide" under one head each, and a group-change panel
// whose template carries the label text.
class FigureBuilder {
public:
    explicit FigureBuilder(World& world) : mWorld(world) {
        registerOnce();
        root = world.createObject("Figure");
        root->setTag("ModelRoot");
        root->setActive(false);
        guides = world.createObject("IKGuideManager", root);
        all = world.createObject("IKGuideAll", root);
        Object* ui = world.createObject("UIParent", root);
        panel = world.createObject("IKGroupChangeParent", ui);
        panelTemplate = world.createObject("PanelIKGroup", root);
        panelTemplate->setActive(false);
        Object* text = world.createObject("Text", panelTemplate);
        text->addComponent<ui::Text>();
    }

    // A group of `handles` handles (0 makes an empty group) in category `category`.
    Object* group(int category, int handles) {
        const std::string index = std::to_string(mGroups.size());
        Object* holder = mWorld.createObject("Group" + index, all);
        Object* head = mWorld.createObject("Head" + index, holder);
        for (int i = 0; i < handles; ++i) {
            Object* h = handle(head, {0.1f * float(i), 0.1f * float(mGroups.size()), 0});
            groupHandles.push_back(h);
        }
        head->addComponent<CsIKGuideFind>();
        auto* manager = holder->addComponent<CsIKGuideParentControlManager>();
        manager->GuideGroupHead = {head->selfRef()};
        mGroups.push_back({holder->selfRef(), category, 1});
        return holder;
    }

    // A handle: a small sphere collider and a renderer.
    Object* handle(Object* parent, Vec3 position) {
        Object* h = mWorld.createObject("IKGuide", parent);
        h->transform().setLocalPosition(position);
        h->addComponent<physics::SphereCollider>()->setRadius(0.02f);
        h->addComponent<render::MeshRenderer>();
        return h;
    }

    CsIKGuideControlManager* finish() {
        auto* ui = panel->addComponent<CsModelUIManager>();
        ui->PanelTemplate = panelTemplate->selfRef();
        auto* control = guides->addComponent<CsIKGuideControlManager>();
        control->GuideGroup = mGroups;
        control->IKGroupChangeParent = panel->selfRef();
        auto* key = root->addComponent<CsModelKeyObject>();
        key->ObjIKGuideManager = guides->selfRef();
        key->ObjIKGuideAll = all->selfRef();
        root->setActive(true);
        return control;
    }

    std::string label() const {
        const auto* ui = panel->getComponent<CsModelUIManager>();
        return ui != nullptr && ui->GetTxt() != nullptr ? ui->GetTxt()->text() : "<none>";
    }

    Object* root = nullptr;
    Object* guides = nullptr;
    Object* all = nullptr;
    Object* panel = nullptr;
    Object* panelTemplate = nullptr;
    std::vector<Object*> groupHandles;

private:
    World& mWorld;
    std::vector<sGUIDEGROUP> mGroups;
};

inline int activeHandles(const std::vector<Object*>& handles) {
    int n = 0;
    for (const Object* h : handles) {
        n += h->activeInHierarchy() ? 1 : 0;
    }
    return n;
}

}  // namespace pel::app::testing
