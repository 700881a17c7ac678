/*
 * Shows one camera stream at a time on an image and reports in a text why there is no picture.
 * onStart launches Init, which creates the streams and tries each in turn; the scene controls do
 * nothing until it has set m_init. Each later start follows the same path: NextUsable picks a
 * stream, StartBlack plays it, waitWebCamFrame records the outcome in mPictureCame and mFailure,
 * and ShowOutcome turns that into a visible image or a message. Run keeps a single routine alive,
 * so these shared members belong to one wait at a time.
 */
#include "app/capture/cs_web_camera.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"

namespace pel::app {
namespace {

constexpr const char* kNotAuthorized =
    "カメラの使用が許可されていません\nThe app may not use the camera";
constexpr const char* kNoCamera = "カメラが見つかりません\nNo camera found";
constexpr const char* kNoneLeft = "使えるカメラがありません\nNo camera is available";

std::string noPicture(const std::string& camera) {
    return "カメラの映像が届きません\nNo picture from " + camera;
}
std::string cannotStart(const std::string& camera) {
    return "カメラを起動できません\n" + camera + " cannot start";
}
std::string disconnected(const std::string& camera) {
    return "カメラが外されました\n" + camera + " was disconnected";
}

}  // namespace

void CsWebCamera::onStart() {
    pel::webcam::WebCamService& cameras = world().service<pel::webcam::WebCamService>();
    if (!cameras.isAuthorized()) {
        pel::log::warning("CsWebCamera: the camera is not authorised");
        SetMessage(kNotAuthorized);
        return;
    }
    if (cameras.devices().empty()) {
        pel::log::info("CsWebCamera: no camera device");
        SetMessage(kNoCamera);
        return;
    }
    Run(Init());
}

// Nothing is checked while a routine runs, since its own wait reports a lost camera. Hiding the
// image also makes isShowing false, so the message is set once and not every frame.
void CsWebCamera::onUpdate() {
    if (!m_init || mProgress.running() || !isShowing() || m_id < 0 ||
        m_id >= static_cast<int>(m_webCameraTextures.size())) {
        return;
    }
    const pel::webcam::WebCamStream& shown = *m_webCameraTextures[static_cast<std::size_t>(m_id)];
    if (shown.isLost()) {
        SetImageShown(false);
        SetMessage(disconnected(shown.deviceName()));
    }
}

void CsWebCamera::WebCameraOn() {
    if (m_init) {
        Run(Progress_WebCameraOn());
    }
}

// Restarts the view only when it is on a stream other than the first. With three cameras Init
// leaves m_id at 2, so this starts the view; after WebCameraOff m_id is 0 and nothing happens.
void CsWebCamera::WebCameraOn_Out() {
    if (m_init && m_id != 0) {
        Run(Progress_WebCameraOn());
    }
}

void CsWebCamera::WebCameraOff() {
    if (!m_init) {
        return;
    }
    // The routine is stopped before the streams: a wait still running would find its stream not
    // playing and report a failure.
    stopRoutine(mProgress);
    for (const auto& stream : m_webCameraTextures) {
        stream->stop();
    }
    m_id = 0;
    SetImageShown(false);
    SetMessage("");
}

void CsWebCamera::WebCameraSwitch() {
    if (m_init) {
        Run(Progress_WebCameraSwitch());
    }
}

pel::Routine CsWebCamera::Init() {
    SetImageShown(false);
    pel::webcam::WebCamService& cameras = world().service<pel::webcam::WebCamService>();
    const Vec2 screen = world().service<pel::Device>().screenSize();
    for (const pel::webcam::DeviceInfo& device : cameras.devices()) {
        m_webCameraTextures.push_back(cameras.createStream(
            device.name, {static_cast<int>(screen.x), static_cast<int>(screen.y), cFrameRate}));
    }
    // The cameras are tried one after another, each stopped before the next plays, so three silent
    // ones take about 15 seconds. StartBlack clears the text for each new try, so only the last
    // camera's failure can still be showing after the loop.
    for (int i = 0; i < static_cast<int>(m_webCameraTextures.size()); ++i) {
        StartBlack(i);
        co_await waitWebCamFrame(i);
        m_webCameraTextures[static_cast<std::size_t>(i)]->stop();
        if (!mPictureCame) {
            SetMessage(mFailure);
        }
    }
    // Starting from the last index makes the first switch wrap to the first stream: with three
    // cameras, (2 + 1) % 3 is 0.
    m_id = static_cast<int>(m_webCameraTextures.size()) - 1;
    m_init = true;
}

pel::Routine CsWebCamera::Progress_WebCameraOn() {
    m_id = 0;
    for (const auto& stream : m_webCameraTextures) {
        stream->stop();
    }
    const int first = NextUsable(0);
    if (first < 0) {
        SetImageShown(false);
        SetMessage(kNoneLeft);
        co_return;
    }
    m_id = first;
    StartBlack(m_id);
    co_await waitWebCamFrame(m_id);
    ShowOutcome();
}

// The search begins after the current stream and reaches that one last: from 1 of three streams
// the order is 2, 0, 1. A sole camera that is still connected is therefore simply started again.
pel::Routine CsWebCamera::Progress_WebCameraSwitch() {
    const int count = static_cast<int>(m_webCameraTextures.size());
    m_webCameraTextures[static_cast<std::size_t>(m_id)]->stop();
    // Streams are stepped through, not devices: a device that went away since the start is
    // skipped instead of shifting every index after it.
    const int next = NextUsable((m_id + 1) % count);
    if (next < 0) {
        SetImageShown(false);
        SetMessage(kNoneLeft);
        co_return;
    }
    // Set before the wait: another switch during it cancels this routine and then stops the stream
    // at m_id, which must be the one just started.
    m_id = next;
    StartBlack(m_id);
    co_await waitWebCamFrame(m_id);
    ShowOutcome();
}

// The stream must have been started first, as one that is not playing counts as failed at once.
// The result is left in mPictureCame and mFailure for the caller.
pel::Routine CsWebCamera::waitWebCamFrame(int index) {
    pel::webcam::WebCamStream& stream = *m_webCameraTextures.at(static_cast<std::size_t>(index));
    m_time = 0;
    mPictureCame = false;
    mFailure.clear();
    while (!(stream.isPlaying() && stream.didUpdateThisFrame())) {
        if (!stream.isPlaying()) {
            mFailure = stream.isLost() ? disconnected(stream.deviceName())
                                       : cannotStart(stream.deviceName());
            co_return;
        }
        if (m_time >= cWaitFrameTimeMax) {
            stream.stop();
            pel::log::warning("CsWebCamera: {} sent no picture in {:g} seconds",
                              stream.deviceName(), cWaitFrameTimeMax);
            mFailure = noPicture(stream.deviceName());
            co_return;
        }
        co_await pel::WaitFrame{};
        // Unscaled time lets the limit run out even when the game's time is slowed or paused.
        m_time += world().time().unscaledDeltaTime;
    }
    mPictureCame = true;
    // Without an image there is nothing to turn or size, but the picture still counts as having
    // come.
    if (!m_image) {
        co_return;
    }
    pel::Transform& turned = m_image->transform();
    Vec3 angles = turned.localEulerAngles();
    angles.y = stream.isFrontFacing() ? 0.0f : 180.0f;
    angles.z = -static_cast<float>(stream.videoRotationAngle());
    turned.setLocalEulerAngles(angles);
    // The picture's height spans the screen's width (it stands sideways on a phone held
    // upright), in the canvas's units.
    const Vec2 screen = world().service<pel::Device>().screenSize();
    float unitsPerPixel = 1;
    if (pel::ui::Canvas* canvas = pel::ui::canvasOf(m_image->object())) {
        if (pel::ui::Canvas* root = canvas->rootCanvas()) {
            unitsPerPixel = 1.0f / std::max(root->scaleFactorFor(screen), 1e-6f);
        }
    }
    // On a 1080 by 1920 screen a 1920 by 1080 stream gives a width of 1080 * 1920 / 1080 = 1920
    // and a height of 1080 pixels; a canvas scale of 2 makes that 960 by 540 units. The lower
    // bound on the stream's height prevents a division by zero.
    const float width = screen.x * static_cast<float>(stream.width()) /
                        static_cast<float>(std::max(stream.height(), 1));
    m_image->rectTransform().setSizeDelta(Vec2{width, screen.x} * unitsPerPixel);
    m_image->setColor({1, 1, 1, 1});
}

bool CsWebCamera::isShowing() const {
    return m_image && m_image->object().activeSelf();
}

std::string CsWebCamera::message() const {
    return m_message && m_message->object().activeSelf() ? m_message->text() : std::string{};
}

// The device list is fetched anew on each call and matched by name, so a camera unplugged since
// Init is passed over while its stream keeps its index. With no streams the loop does not run and
// the result is -1.
int CsWebCamera::NextUsable(int from) const {
    const std::vector<pel::webcam::DeviceInfo> devices =
        world().service<pel::webcam::WebCamService>().devices();
    const int count = static_cast<int>(m_webCameraTextures.size());
    for (int step = 0; step < count; ++step) {
        const int index = (from + step) % count;
        const std::string& name =
            m_webCameraTextures[static_cast<std::size_t>(index)]->deviceName();
        if (std::any_of(devices.begin(), devices.end(),
                        [&name](const auto& device) { return device.name == name; })) {
            return index;
        }
    }
    return -1;
}

// The image is not activated here: one already shown turns black, while a hidden one stays hidden
// until ShowOutcome.
void CsWebCamera::StartBlack(int index) {
    pel::webcam::WebCamStream& stream = *m_webCameraTextures.at(static_cast<std::size_t>(index));
    if (m_image) {
        m_image->setColor({0, 0, 0, 1});
        m_image->setTexture(stream.textureName());
    }
    SetMessage("");
    stream.play();
}

void CsWebCamera::ShowOutcome() {
    SetImageShown(mPictureCame);
    SetMessage(mPictureCame ? std::string{} : mFailure);
}

void CsWebCamera::SetImageShown(bool shown) {
    if (m_image) {
        m_image->object().setActive(shown);
    }
}

// An empty text also deactivates the text's object, so clearing and hiding the message are one
// step.
void CsWebCamera::SetMessage(const std::string& text) {
    if (m_message) {
        m_message->setText(text);
        m_message->object().setActive(!text.empty());
    }
}

void CsWebCamera::Run(pel::Routine routine) {
    stopRoutine(mProgress);
    mProgress = startRoutine(std::move(routine));
}

}  // namespace pel::app
