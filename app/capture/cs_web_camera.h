#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/routine.h"
#include "engine/ui/graphic.h"
#include "engine/webcam/webcam_service.h"

namespace pel::app {

// The live picture of one of the device's cameras on a full-width raw image, without AR. At
// start every camera is tried once; then the scene's controls switch the view on and off and
// step through the cameras. A started camera shows black until its first picture, then the
// image is turned and sized to the screen. A camera that sends nothing within
// cWaitFrameTimeMax, or is unplugged, is stopped and the view says so in `m_message`.
class CsWebCamera : public pel::Component {
public:
    static constexpr float cWaitFrameTimeMax = 5.0f;
    static constexpr int cFrameRate = 60;

    pel::Ref<pel::ui::RawImage> m_image;
    // Where the view says why it shows nothing; may be absent.
    pel::Ref<pel::ui::Text> m_message;
    // One stream per camera device, in device order.
    std::vector<std::shared_ptr<pel::webcam::WebCamStream>> m_webCameraTextures;
    bool m_init = false;
    int m_id = 0;
    // Seconds the current wait for a first picture has lasted.
    float m_time = 0;

    void onStart() override;
    // Notices a shown camera that went away.
    void onUpdate() override;

    // Scene controls.
    void WebCameraOn();
    void WebCameraOn_Out();
    void WebCameraOff();
    void WebCameraSwitch();

    pel::Routine Init();
    pel::Routine Progress_WebCameraOn();
    pel::Routine Progress_WebCameraSwitch();
    // Until stream `index` plays and sends a picture (then the image is turned, sized and made
    // white), or until it fails or cWaitFrameTimeMax has passed (then it is stopped).
    pel::Routine waitWebCamFrame(int index);

    // The image shows a camera's picture now.
    bool isShowing() const;
    // The text the view shows; empty when it says nothing.
    std::string message() const;

private:
    // The first stream from `from` on (wrapping around) whose device is still there; -1 when
    // none is.
    int NextUsable(int from) const;
    // Starts stream `index` in the image, black until its first picture.
    void StartBlack(int index);
    // After a wait: shows the image when the picture came, else says why not.
    void ShowOutcome();
    void SetImageShown(bool shown);
    void SetMessage(const std::string& text);
    void Run(pel::Routine routine);

    pel::RoutineHandle mProgress;
    // How the last wait ended.
    bool mPictureCame = false;
    std::string mFailure;
};

}  // namespace pel::app
