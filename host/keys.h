#pragma once

#include <string_view>

#include "engine/core/handle.h"

namespace pel {
class Object;
class World;
}  // namespace pel

namespace pel::host {

// The window's mouse and keys, one per line, as --help, the F1 overlay and the README list them.
std::string_view keyHelp();

// The key that turns the device onto its side when a scene asks for it (the standard mode).
inline constexpr std::string_view kTurnKey = "L";

// The window's F1 overlay listing the keys: a canvas kept across scenes, above every other.
class KeyOverlay {
public:
    explicit KeyOverlay(World& world);
    bool shown() const { return mShown; }
    void toggle();

private:
    World& mWorld;
    bool mShown = false;
    Ref<Object> mOverlay;
};

}  // namespace pel::host
