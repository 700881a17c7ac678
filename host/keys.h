#pragma once

#include <string>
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

// The window's hint line: a strip along the top of the window, in screen pixels, naming the
// next step, or a notice for a while (an address the browser could not be started for). A
// canvas kept across scenes, above the app's and under the key list; it takes no touches. H
// hides and shows it.
class HintLine {
public:
    static constexpr float kHeight = 52;  // pixels: two lines

    explicit HintLine(World& world);
    bool shown() const { return mShown; }
    void toggle();
    void show(const std::string& text, bool notice);

private:
    void make();

    World& mWorld;
    bool mShown = true;
    Ref<Object> mLine;
    Ref<Object> mBack;
    Ref<Object> mText;
};

}  // namespace pel::host
