#pragma once

#include <chrono>
#include <string>

#include "engine/core/component.h"

namespace pel::app {

// The developer's capture of the whole screen (UI included) into "images" under the working
// folder, named after the local time to the millisecond.
class CsCreateScreenShot : public pel::Component {
public:
    static constexpr const char* kFolder = "images";

    void onCreate() override;
    // Makes the folder again when it went away; that frame captures nothing.
    void onUpdate() override;

    // What the capture key does: the next frame as it shows on the screen, written to
    // "images/SS…png". Nothing when the folder is missing (it is made for next time) or
    // nothing is drawn.
    void Capture();
    // The file name's seven parts: "yyyy_MM_dd_HH_mm_ss_fff" (local time), without "SS" and ".png".
    static std::string stampOf(std::chrono::system_clock::time_point moment);
};

}  // namespace pel::app
