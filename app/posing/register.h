#pragma once

namespace pel::app {

// Guide handles and groups, mode panels, equipment guides and the pose drag.
void registerPosingComponents();

}  // namespace pel::app
