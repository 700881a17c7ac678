#pragma once

namespace pel::app {

// Registers the account check and saved sign-in components.
void registerAccountComponents();

}  // namespace pel::app
