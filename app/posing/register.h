#pragma once

namespace pel::app {

// Guide handles and groups, mode panels, equipment guides and the pose drag.
void registerPosingComponents();
// Facial types, marks and the blend-shape editors; switchable parts.
void registerFacialComponents();

}  // namespace pel::app
