/*
 * Runs the world interactively in an SDL window on X11. Each pass of the main loop drains the SDL
 * events into touches, key holds, mouse look and text, turns the collected holds and look into
 * camera moves and device tilt, runs one world frame and sleeps for what is left of the frame's
 * time. Key times are put on SDL's millisecond clock so that a hold counts by its length and not
 * by the frame rate. Hints and notices from other threads reach the hint line and title bar
 * through a hook inside the world's frame.
 */
#include "host/window.h"

#include <SDL.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/capture/cs_create_screen_shot.h"
#include "engine/ar/ar_service.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/input/input.h"
#include "engine/render/render_system.h"
#include "engine/ui/controls.h"
#include "engine/ui/ui_system.h"
#include "host/back_to_title.h"
#include "host/hints.h"
#include "host/keys.h"
#include "host/native_window.h"
#include "host/steering.h"

namespace pel::host {
namespace {

constexpr int kMouseFinger = 0;
constexpr int kSecondFinger = 1;
constexpr Vec2 kFollowOffset{120, 0};
// A frame turns and moves the camera by at most this much key-down time.
constexpr float kHoldCapSeconds = 0.1f;
constexpr double kNoticeSeconds = 10;

// The mouse as finger 0, with an optional second finger chosen when the button goes down.
class Pointers {
public:
    explicit Pointers(input::Input& input) : mInput(input) {}

    // The screen size and the second finger's mode are fixed here until the button goes up.
    // Letting go of Ctrl in mid-drag therefore neither changes the gesture nor leaves finger 1
    // down. Ctrl wins when Shift is held too.
    void down(Vec2 at, Vec2 screen, SDL_Keymod mods) {
        mScreen = screen;
        mSecond = (mods & KMOD_CTRL) != 0    ? Second::Mirror
                  : (mods & KMOD_SHIFT) != 0 ? Second::Follow
                                             : Second::None;
        mInput.pointerDown(kMouseFinger, at);
        if (mSecond != Second::None) {
            mInput.pointerDown(kSecondFinger, second(at));
        }
        mHeld = true;
    }
    void move(Vec2 at) {
        // Motion with the button up is hovering, which a touch screen does not have, so no finger
        // moves.
        if (!mHeld) {
            return;
        }
        mInput.pointerMove(kMouseFinger, at);
        if (mSecond != Second::None) {
            mInput.pointerMove(kSecondFinger, second(at));
        }
    }
    void up(Vec2 at) {
        if (!mHeld) {
            return;
        }
        mInput.pointerUp(kMouseFinger, at);
        // Still the mode chosen at the press, so a second finger that went down also comes up.
        if (mSecond != Second::None) {
            mInput.pointerUp(kSecondFinger, second(at));
        }
        mHeld = false;
    }

private:
    enum class Second { None, Mirror, Follow };
    Vec2 second(Vec2 at) const {
        // Mirror reflects the point through the screen's centre: on a 1280x720 screen, (700, 400)
        // puts the second finger at (580, 320), and moving outwards spreads the two as in a pinch.
        // Follow keeps a constant distance, so both fingers drag in parallel.
        return mSecond == Second::Mirror ? mScreen - at : at + kFollowOffset;
    }

    input::Input& mInput;
    Vec2 mScreen{0};
    Second mSecond = Second::None;
    bool mHeld = false;
};

// The steering key a scancode stands for.
std::optional<Hold> holdOf(SDL_Scancode key) {
    // Scancodes name physical key positions, so the W/A/S/D block keeps its shape on other
    // keyboard layouts.
    switch (key) {
        case SDL_SCANCODE_W:
            return Hold::Forward;
        case SDL_SCANCODE_S:
            return Hold::Back;
        case SDL_SCANCODE_A:
            return Hold::Left;
        case SDL_SCANCODE_D:
            return Hold::Right;
        case SDL_SCANCODE_R:
            return Hold::Up;
        case SDL_SCANCODE_F:
            return Hold::Down;
        case SDL_SCANCODE_LEFT:
            return Hold::TurnLeft;
        case SDL_SCANCODE_RIGHT:
            return Hold::TurnRight;
        case SDL_SCANCODE_UP:
            return Hold::LookUp;
        case SDL_SCANCODE_DOWN:
            return Hold::LookDown;
        case SDL_SCANCODE_I:
            return Hold::TiltForward;
        case SDL_SCANCODE_K:
            return Hold::TiltBack;
        case SDL_SCANCODE_J:
            return Hold::TiltRight;
        case SDL_SCANCODE_L:
            return Hold::TiltLeft;
        default:
            return std::nullopt;
    }
}

// The keys that move or turn the camera go slow with Shift; the tilt keys do not.
bool steersCamera(Hold key) {
    // Relies on the order of Hold: the camera keys stand before TiltForward and the tilt keys from
    // there on. A new camera key has to be inserted before TiltForward to be slowed by Shift.
    return static_cast<int>(key) < static_cast<int>(Hold::TiltForward);
}

float slowShare(SDL_Keymod mods) {
    return (mods & KMOD_SHIFT) != 0 ? kSlowShare : 1.0f;
}

// Messages from other threads (the browser opener's) for the hint line.
class Notices {
public:
    void post(std::string message) {
        const std::lock_guard lock(mMutex);
        mPending.push_back(std::move(message));
    }
    // Hands out the newest message and drops the older ones, since the hint line has room for one.
    // Empty when nothing was posted since the last call.
    std::optional<std::string> take() {
        const std::lock_guard lock(mMutex);
        if (mPending.empty()) {
            return std::nullopt;
        }
        std::string last = std::move(mPending.back());
        mPending.clear();
        return last;
    }

private:
    std::mutex mMutex;
    std::vector<std::string> mPending;
};

// The title bar names the next step too, where the window manager shows it.
std::string windowTitle(const std::string& hint) {
    // An empty hint gives "Pelmoras - (F1: keys)", without a doubled space.
    return "Pelmoras - " + (hint.empty() ? std::string() : hint + " ") + "(F1: keys)";
}

// The hint line and the title bar: the next step, or a notice posted from another thread
// until the next click (at most kNoticeSeconds). Every frame (a few microseconds): the line
// follows the reticle as it moves.
class NextStep {
public:
    NextStep(SDL_Window* window, HintLine& line, std::shared_ptr<Notices> notices)
        : mWindow(window), mLine(line), mNotices(std::move(notices)) {}

    // The user goes on: the notice has been seen.
    void dismissNotice() { mNoticeUntil = 0; }

    void update(World& world) {
        const double seconds = world.time().unscaledTime;
        if (std::optional<std::string> posted = mNotices->take()) {
            log::warning("{}", *posted);
            mNotice = std::move(*posted);
            mNoticeUntil = seconds + kNoticeSeconds;
            mShown.clear();  // the next step shows again when the notice is over
        }
        const bool noticing = seconds < mNoticeUntil;
        // While a notice stands, the next step is not computed at all. Comparing with the text
        // last shown keeps the hint line and the window manager from being called in frames where
        // nothing changed.
        if (std::string next = noticing ? mNotice : nextStepHint(world); next != mShown) {
            mShown = std::move(next);
            mLine.show(mShown, noticing);
            SDL_SetWindowTitle(mWindow, windowTitle(mShown).c_str());
        }
    }

private:
    SDL_Window* mWindow;
    HintLine& mLine;
    std::shared_ptr<Notices> mNotices;
    std::string mShown;
    std::string mNotice;
    double mNoticeUntil = 0;
};

std::string browserNotice(const std::string& address, const std::string& why) {
    return "The browser could not be started (" + why + "). Open the address yourself: " + address;
}

Vec2 windowSize(SDL_Window* window) {
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window, &w, &h);
    // At least 1 in each direction, so code that divides by the size never meets a zero. These are
    // SDL's window coordinates, the units mouse events use, which can differ from pixels on a
    // high-DPI display.
    return {static_cast<float>(std::max(w, 1)), static_cast<float>(std::max(h, 1))};
}

// SDL counts rows from the top; the engine's screen points from the bottom.
Vec2 toScreen(int x, int y, Vec2 size) {
    // In a window 720 high, row 0 becomes y 719 and row 719 becomes y 0.
    return {static_cast<float>(x), size.y - 1 - static_cast<float>(y)};
}

bool isLandscape(ScreenOrientation orientation) {
    return orientation == ScreenOrientation::LandscapeLeft ||
           orientation == ScreenOrientation::LandscapeRight;
}

// Turns the window to the screen orientation the app asked for (portrait: taller than wide).
void followOrientation(SDL_Window* window, Device& device) {
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window, &w, &h);
    // Nothing to do when the shape already fits, or when the window is square and swapping the
    // sides would change nothing. A 1280x720 window asked for portrait goes on and becomes
    // 720x1280.
    if (isLandscape(device.orientation()) == (w > h) || w == h) {
        return;
    }
    SDL_SetWindowSize(window, h, w);
    // Tells the device at once instead of waiting for the size event, which is read in a later
    // pass of the event loop.
    device.setScreenSize(windowSize(window));
    log::info("Window turned to {}x{}", h, w);
}

bool limitReached(const World& world, const Options& options) {
    // Either limit may be absent; with both set, the one reached first ends the run. The check
    // comes before a frame starts, so a limit of 100 frames stops once the count stands at 100.
    return (options.frames && world.time().frameCount >= *options.frames) ||
           (options.seconds && world.time().unscaledTime >= *options.seconds);
}

// The one clock for key holds: presses, releases and the ends of frames must all be measured on
// it, since HeldKeys subtracts them from one another.
double nowMs() {
    return static_cast<double>(SDL_GetTicks64());
}

// When a key event happened on the local clock: the X server's time of it when the window
// system told it, else SDL's stamp (the moment SDL read it).
double keyTime(const SDL_KeyboardEvent& key, std::optional<std::uint32_t> serverTime,
               ServerClock& clock) {
    const double now = nowMs();
    if (serverTime) {
        return clock.toLocal(*serverTime, now);
    }
    // SDL's stamp has 32 bits, so the subtraction is done in 32 unsigned bits and survives a wrap:
    // a stamp of 4294967290 read when the low bits stand at 4 gives 10 ms.
    const auto sinceStamp = static_cast<std::uint32_t>(SDL_GetTicks64()) - key.timestamp;
    return now - static_cast<double>(sinceStamp);
}

}  // namespace

// Returns 1 when no window or no drawing surface can be had, undoing what was set up so far, and 0
// once the loop ends by a quit, by Escape or by a limit. The locals that the hook refers to live
// as long as this call, which is why the hook is removed before the end.
int runWindow(World& world, const Options& options) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        log::error("No window: {}", SDL_GetError());
        return 1;
    }
    SDL_Window* window =
        SDL_CreateWindow(windowTitle({}).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         options.windowWidth, options.windowHeight,
                         SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    // Empty both when the window could not be created and when it has no X11 window behind it. The
    // two cases share the failure path, hence the null check before the window is destroyed.
    std::optional<std::uintptr_t> native = window != nullptr ? x11WindowOf(window) : std::nullopt;
    if (!native) {
        log::error("No X11 window to draw in: {}", SDL_GetError());
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return 1;
    }
    Device& device = world.service<Device>();
    device.setScreenSize(windowSize(window));
    render::RenderSystem& renderer = world.service<render::RenderSystem>();
    // An X11 window is an integer id and not an address; the cast merely carries it through a
    // void* parameter.
    if (auto started = renderer.startWindow(reinterpret_cast<void*>(*native)); !started) {
        log::error("Cannot draw in the window: {}", started.error().message);
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return 1;
    }
    input::Input& input = world.service<input::Input>();
    ui::UiSystem& ui = world.service<ui::UiSystem>();
    ar::ArService& ar = world.service<ar::ArService>();
    Pointers pointers(input);
    HeldKeys held;
    ServerClock serverClock;
    std::optional<std::uint32_t> keyServerTime;
    // The modifiers as of the event at hand: SDL_GetModState() tells them as of the last event
    // read, which may be after a Shift that was let go.
    SDL_Keymod mods = SDL_GetModState();
    Vec2 look{0};
    Tilt tilt;
    KeyOverlay keyOverlay(world);
    HintLine hintLine(world);
    // Shared, because the opener's failure callback may run on another thread and even after this
    // function has returned. Each lambda holds its own copy and keeps the queue alive.
    auto notices = std::make_shared<Notices>();
    NextStep nextStep(window, hintLine, notices);
    // Before drawing: the line drawn is the one for the picture it is drawn on.
    const World::HookId hintHook =
        world.addHook(FrameHook::Animation, [&nextStep, &world] { nextStep.update(world); });
    // A failure can show up at two moments: at once, as the result of the launch, or later through
    // the callback. Both end as the same kind of notice, with the address in it for the user to
    // open by hand.
    device.setAddressOpener([notices](const std::string& address) {
        if (auto launched = launchOpener(kDesktopOpener, address,
                                         [notices, address](const std::string& why) {
                                             notices->post(browserNotice(address, why));
                                         });
            !launched) {
            notices->post(browserNotice(address, launched.error().message));
        }
    });
    // Space writes a screen capture in every scene.
    world.createKeptComponent<app::CsCreateScreenShot>("ScreenCapture");
    ScreenOrientation orientation = device.orientation();
    // The app may have asked for an orientation before the window existed, and the loop reacts to
    // changes alone.
    followOrientation(window, device);
    receiveWindowSystemEvents();
    SDL_StartTextInput();

    const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
    Uint64 last = SDL_GetPerformanceCounter();
    bool running = true;
    while (running && !limitReached(world, options)) {
        const Uint64 frameStart = SDL_GetPerformanceCounter();
        const Vec2 size = windowSize(window);
        const bool typing = ui.focusedInputField() != nullptr;
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            if (event.type == SDL_SYSWMEVENT) {
                // Kept for the next event. The `continue` skips the exchange below, which would
                // clear the time straight away.
                keyServerTime = x11KeyTime(event);
                continue;
            }
            // The window system's time belongs to the key event that follows it.
            const std::optional<std::uint32_t> serverTime =
                std::exchange(keyServerTime, std::nullopt);
            switch (event.type) {
                case SDL_QUIT:
                    running = false;
                    break;
                case SDL_WINDOWEVENT:
                    if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                        device.setScreenSize(windowSize(window));
                    } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                        // A finger or key that is down when the focus goes must not stay down, or
                        // the camera would keep moving behind another window. A key-up that still
                        // arrives later is harmless: HeldKeys ignores the release of a key that is
                        // not down.
                        input.cancelAll();
                        held.releaseAll(nowMs());
                    }
                    break;
                case SDL_MOUSEBUTTONDOWN:
                    nextStep.dismissNotice();
                    if (event.button.button == SDL_BUTTON_LEFT) {
                        pointers.down(toScreen(event.button.x, event.button.y, size), size, mods);
                    }
                    break;
                case SDL_MOUSEMOTION:
                    pointers.move(toScreen(event.motion.x, event.motion.y, size));
                    if ((event.motion.state & SDL_BUTTON_RMASK) != 0) {
                        // Summed over the frame's motion events, each weighted by the modifiers at
                        // that moment. A 10-pixel drag with Shift adds 2 pixels, which lookStep
                        // turns into 0.2 degrees.
                        look += Vec2{static_cast<float>(event.motion.xrel),
                                     static_cast<float>(event.motion.yrel)} *
                                slowShare(mods);
                    }
                    break;
                case SDL_MOUSEBUTTONUP:
                    if (event.button.button == SDL_BUTTON_LEFT) {
                        pointers.up(toScreen(event.button.x, event.button.y, size));
                    }
                    break;
                case SDL_TEXTINPUT:
                    // Text input stays on for the whole run, so keys pressed for steering produce
                    // text events too; without a focused field they are dropped here.
                    if (ui.focusedInputField() != nullptr) {
                        ui.typeText(event.text.text);
                    }
                    break;
                case SDL_KEYUP:
                    mods = static_cast<SDL_Keymod>(event.key.keysym.mod);
                    // Done even while a field has the focus: a key pressed before the typing began
                    // must still come up.
                    if (auto key = holdOf(event.key.keysym.scancode)) {
                        held.release(*key, keyTime(event.key, serverTime, serverClock));
                    }
                    break;
                case SDL_KEYDOWN: {
                    mods = static_cast<SDL_Keymod>(event.key.keysym.mod);
                    const SDL_Keycode sym = event.key.keysym.sym;
                    // Auto-repeat sends further key-downs for a held key. Toggles, Escape's exit
                    // and steering take the first one alone, while the editing keys below also
                    // accept repeats, so a held Backspace goes on deleting.
                    const bool first = event.key.repeat == 0;
                    // Escape backs out one level at a time: out of the text field, then to the
                    // title, and when goBackToTitle reports false, out of the program. The order
                    // of these branches is what gives the field precedence.
                    if (sym == SDLK_ESCAPE && typing) {
                        ui.focusedInputField()->deactivate();
                    } else if (sym == SDLK_ESCAPE && first) {
                        if (goBackToTitle(world)) {
                            tilt.level();
                        } else {
                            running = false;
                        }
                    } else if (sym == SDLK_F1 && first) {
                        keyOverlay.toggle();
                    } else if (typing) {
                        if (sym == SDLK_BACKSPACE) {
                            ui.deleteBackward();
                        } else if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER) {
                            ui.submit();
                        } else if (sym == SDLK_TAB) {
                            ui.focusNextField();
                        }
                    } else if (!first) {
                        break;
                    } else if (sym == SDLK_SPACE) {
                        input.keyDown(input::Key::Space);
                    } else if (sym == SDLK_h) {
                        hintLine.toggle();
                    } else if (sym == SDLK_t) {
                        tilt.level();
                    } else if (auto key = holdOf(event.key.keysym.scancode)) {
                        // The weight is settled at the press: pressing or releasing Shift during
                        // the hold does not change its speed.
                        held.press(*key, keyTime(event.key, serverTime, serverClock),
                                   steersCamera(*key) ? slowShare(mods) : 1.0f);
                    }
                    break;
                }
                default:
                    break;
            }
        }
        const Uint64 now = SDL_GetPerformanceCounter();
        // Measured from the same point of the previous pass, so it covers that pass's frame and
        // its sleep.
        const auto dt = static_cast<float>(static_cast<double>(now - last) / frequency);
        last = now;
        // Once per frame and after the events are drained: endFrame hands out the collected time
        // and resets it. With the cap of 0.1 s and 0.8 m/s, a stalled frame moves the camera at
        // most 0.08 m along an axis.
        const HeldSeconds heldSeconds = held.endFrame(nowMs(), kHoldCapSeconds);
        // Keys and mouse give separate steps that go through the same code, keys first. Parts that
        // are zero are skipped, so an idle frame does not touch the AR camera.
        for (const CameraStep& step : {keyStep(heldSeconds), lookStep(look)}) {
            if (step.move != Vec3{0}) {
                ar.moveCamera(step.move);
            }
            if (step.yaw != 0 || step.pitch != 0) {
                ar.turnCamera(step.yaw, step.pitch);
            }
        }
        // Already applied; left standing, the same drag would turn the camera again in the next
        // frame.
        look = Vec2{0};
        tilt.update(heldSeconds);
        // Set before the world runs, so this frame's logic reads the tilt of this frame's keys.
        input.setAcceleration(tilt.acceleration());
        world.runFrame(dt);
        // Compares the app's request with its previous one and not with the window's shape, so a
        // window the user has resized by hand is left alone until the app asks for something else.
        if (device.orientation() != orientation) {
            orientation = device.orientation();
            followOrientation(window, device);
        }

        // A target of zero or less means the app set no rate, and 60 is used.
        const int rate = device.targetFrameRate() > 0 ? device.targetFrameRate() : 60;
        const double spent =
            static_cast<double>(SDL_GetPerformanceCounter() - frameStart) / frequency;
        const double budget = 1.0 / rate;
        if (spent < budget) {
            // The sleep is what remains of the frame, cut to whole milliseconds: at 60 frames a
            // second with 5 ms spent, 11.67 becomes 11. A frame over its budget does not sleep,
            // and the lost time is not made up.
            SDL_Delay(static_cast<Uint32>((budget - spent) * 1000.0));
        }
    }
    SDL_StopTextInput();
    // The hook refers to nextStep, a local of this function, while the world lives on after the
    // return.
    world.removeHook(hintHook);
    // The surface goes before its window.
    renderer.stop();
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    log::info("Window closed after {} frames", world.time().frameCount);
    return 0;
}

}  // namespace pel::host
