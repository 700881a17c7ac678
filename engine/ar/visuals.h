#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/math/math.h"

namespace pel::render {
class Material;
class Texture;
}  // namespace pel::render

namespace pel::ar {

// On a plane template: draws its plane as the boundary grows, a filled polygon on the object's
// MeshRenderer and its outline on the LineRenderer (both when present), a little above the
// surface so it does not fight with the room's image. Renderers without materials get a see-
// through fill and a plain outline of these colours.
class ArPlaneMeshVisualizer : public Component {
public:
    float lift = 0.002f;
    Color fillColor{0.35f, 0.85f, 1.0f, 0.25f};
    Color lineColor{1, 1, 1, 1};
    void onLateUpdate() override;

private:
    std::size_t mBuiltPoints = 0;
    Vec3 mBuiltFirst{0};
    Vec3 mBuiltLast{0};
};

// On a feature-point cloud template: draws each point of the cloud as a small three-way cross
// on the object's MeshRenderer, rebuilt when the points change.
class ArPointCloudVisualizer : public Component {
public:
    float pointSize = 0.012f;
    Color pointColor{1.0f, 0.85f, 0.2f, 1};
    void onLateUpdate() override;

private:
    std::vector<Vec3> mBuilt;
};

// What the simulated camera sees: the room's surfaces, drawn in session space under this
// object (on the "Ignore Raycast" layer, without colliders), rebuilt when the room changes.
// While the AR service has a real camera's image, that image is drawn instead, filling the
// main camera's view just before its far plane, turned upright and cut to the view's shape.
class ArRoomBackdrop : public Component {
public:
    Color floorColor{0.55f, 0.47f, 0.38f, 1};
    Color tableColor{0.36f, 0.25f, 0.17f, 1};
    Color wallColor{0.83f, 0.80f, 0.74f, 1};
    void onUpdate() override;
    // Keeps the camera image in front of the camera, after the steps have moved it.
    void onLateUpdate() override;

private:
    void buildRoom();
    void buildCameraImage();

    std::uint64_t mRevision = 0;
    bool mBuilt = false;
    std::shared_ptr<render::Texture> mShownImage;
};

}  // namespace pel::ar
