#pragma once

#include <memory>
#include <string>

#include "engine/audio/audio_clip.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/routine.h"
#include "engine/math/math.h"

namespace pel {
class Object;
}

namespace pel::app {

// The shutter click: a short noise burst, the same samples on every run.
std::shared_ptr<AudioClip> makeShutterClip();

// The white flash over the screen after a capture: in at once (0.01 s), out by 0.5 s after the
// start. Each step writes `now` and the renderer's flash colour, then waits a frame.
pel::Routine runShutterFlash(pel::World& world, Color& now);

// Tells the user why a capture went wrong: a line of text over the screen for a few seconds
// (one shared object, reused) and a warning in the log.
void tellUser(pel::Component& owner, const std::string& message, const std::string& reason);

// The object showing the capture message, or null when none is shown.
pel::Object* captureMessageObject(pel::World& world);
inline constexpr const char* kCaptureMessageObject = "CaptureMessage";

}  // namespace pel::app
