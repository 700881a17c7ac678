#pragma once

namespace pel::app {

void registerSimpleComponents();

}  // namespace pel::app
