/*
 * Runs the world inside a desktop window: it opens an SDL window, hands its X11 handle to the
 * renderer and loops until the window is closed, Escape is pressed or a frame or time limit is
 * met. Each pass drains SDL's events into the engine's input and UI, steers the camera and the
 * device tilt from held keys, runs one world frame and sleeps for what is left of the frame's
 * time. Orientation flows the other way: after a frame the window is turned to whatever the device
 * now reports. Start-up goes window, native handle, renderer, and shutdown undoes it in reverse.
 */
#include "host/window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/ar/ar_service.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/input/input.h"
#include "engine/render/render_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_system.h"
#include "host/keys.h"
#include "host/native_window.h"

namespace pel::host {
namespace {

constexpr float kMoveSpeed = 0.8f;   // metres per second
constexpr float kTurnSpeed = 60.0f;  // degrees per second
constexpr float kTiltSpeed = 45.0f;  // degrees per second
// Degrees either way, so neither tilt angle reaches a right angle.
constexpr float kMaxTilt = 80.0f;
constexpr int kMouseFinger = 0;
constexpr int kSecondFinger = 1;
constexpr Vec2 kFollowOffset{120, 0};

// The mouse as finger 0, with an optional second finger chosen when the button goes down.
class Pointers {
public:
    explicit Pointers(input::Input& input) : mInput(input) {}

    // The modifiers and the screen size are taken at the press and kept until the next one, so
    // letting go of Ctrl or resizing in mid-drag doesn't make the second finger jump. Ctrl wins
    // when Shift is held too.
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
        // SDL reports motion with no button down as well; those moves stop here, since no finger
        // is touching.
        if (!mHeld) {
            return;
        }
        mInput.pointerMove(kMouseFinger, at);
        if (mSecond != Second::None) {
            mInput.pointerMove(kSecondFinger, second(at));
        }
    }
    void up(Vec2 at) {
        // A release whose press never came through down() is dropped, so input gets no pointerUp
        // without a pointerDown.
        if (!mHeld) {
            return;
        }
        mInput.pointerUp(kMouseFinger, at);
        if (mSecond != Second::None) {
            mInput.pointerUp(kSecondFinger, second(at));
        }
        mHeld = false;
    }

private:
    enum class Second { None, Mirror, Follow };
    // Mirror reflects the point through the middle of the screen, which gives a pinch or a twist:
    // on 1280x720, (400, 300) puts the second finger at (880, 420). Follow keeps it 120 to the
    // right, at (520, 300), for two-finger drags.
    Vec2 second(Vec2 at) const {
        return mSecond == Second::Mirror ? mScreen - at : at + kFollowOffset;
    }

    // Held by reference, so the Input must outlive this object.
    input::Input& mInput;
    Vec2 mScreen{0};
    Second mSecond = Second::None;
    bool mHeld = false;
};

// Device tilt from the held keys, as the accelerometer reads it (upright: (0, -1, 0)).
class Tilt {
public:
    // Adds to the angles while keys are held and keeps them on release. Holding L for one second
    // from upright brings roll to -45; it stops at -80 however long the key stays down.
    void update(const Uint8* keys, float dt) {
        mPitch += axis(keys, SDL_SCANCODE_I, SDL_SCANCODE_K) * kTiltSpeed * dt;
        // L lays the device on its left side: gravity along its -x, as landscape-left reads.
        mRoll += axis(keys, SDL_SCANCODE_J, SDL_SCANCODE_L) * kTiltSpeed * dt;
        mPitch = std::clamp(mPitch, -kMaxTilt, kMaxTilt);
        mRoll = std::clamp(mRoll, -kMaxTilt, kMaxTilt);
        // Comes after the additions, so T wins over tilt keys held in the same frame.
        if (keys[SDL_SCANCODE_T] != 0) {
            mPitch = mRoll = 0;
        }
    }
    Vec3 acceleration() const { return eulerToRotation({mPitch, 0, mRoll}) * Vec3{0, -1, 0}; }
    // Gives 1, -1 or 0; opposite keys held together cancel out. Scancodes name positions on the
    // keyboard, so the controls stay in place on other layouts.
    static float axis(const Uint8* keys, SDL_Scancode plus, SDL_Scancode minus) {
        return static_cast<float>(keys[plus] != 0) - static_cast<float>(keys[minus] != 0);
    }

private:
    float mPitch = 0;
    float mRoll = 0;
};

// Never less than 1 either way. These are SDL's window units, the same ones mouse events use,
// which can differ from pixels on a high-DPI display.
Vec2 windowSize(SDL_Window* window) {
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window, &w, &h);
    return {static_cast<float>(std::max(w, 1)), static_cast<float>(std::max(h, 1))};
}

// SDL counts rows from the top; the engine's screen points from the bottom.
Vec2 toScreen(int x, int y, Vec2 size) {
    // The -1 keeps rows within 0 to height - 1: in a window 720 high, row 0 becomes 719 and row
    // 719 becomes 0.
    return {static_cast<float>(x), size.y - 1 - static_cast<float>(y)};
}

// Scales by dt so that speed doesn't depend on the frame rate, and leaves the service alone when
// no steering key has an effect.
void steerCamera(ar::ArService& ar, const Uint8* keys, float dt) {
    const Vec3 move{Tilt::axis(keys, SDL_SCANCODE_D, SDL_SCANCODE_A),
                    Tilt::axis(keys, SDL_SCANCODE_R, SDL_SCANCODE_F),
                    Tilt::axis(keys, SDL_SCANCODE_W, SDL_SCANCODE_S)};
    if (move != Vec3{0}) {
        ar.moveCamera(move * kMoveSpeed * dt);
    }
    const float yaw = Tilt::axis(keys, SDL_SCANCODE_RIGHT, SDL_SCANCODE_LEFT);
    const float pitch = Tilt::axis(keys, SDL_SCANCODE_DOWN, SDL_SCANCODE_UP);
    if (yaw != 0 || pitch != 0) {
        ar.turnCamera(yaw * kTurnSpeed * dt, pitch * kTurnSpeed * dt);
    }
}

// What the app shows while it waits for the device to be turned onto its side.
constexpr std::string_view kTurnPrompt = "端末を横にしてください";
constexpr int kTitleCheckEvery = 8;  // frames

bool asksToTurn(ui::UiSystem& ui) {
    for (const ui::UiSystem::DrawItem& item : ui.drawList()) {
        // The cast gives null for graphics that aren't text, which are skipped. The text must
        // equal the prompt exactly.
        const auto* text = dynamic_cast<const ui::Text*>(item.graphic);
        if (text != nullptr && text->text() == kTurnPrompt) {
            return true;
        }
    }
    return false;
}

// The title bar names the key a waiting scene needs, else where the keys are listed.
std::string windowTitle(bool turnPrompt) {
    return turnPrompt
               ? "Pelmoras - hold " + std::string(kTurnKey) + " to turn the device onto its side"
               : std::string("Pelmoras - F1: keys");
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
    // Nothing to do when the shape already fits, as between the two landscape sides, or when the
    // window is square and swapping would change nothing. A 1280x720 window asked for portrait
    // goes on to become 720x1280.
    if (isLandscape(device.orientation()) == (w > h) || w == h) {
        return;
    }
    SDL_SetWindowSize(window, h, w);
    device.setScreenSize(windowSize(window));
    log::info("Window turned to {}x{}", h, w);
}

// Either limit is enough to stop, and one that isn't set never does. Unscaled time is used, so the
// app's time scale doesn't stretch the run.
bool limitReached(const World& world, const Options& options) {
    return (options.frames && world.time().frameCount >= *options.frames) ||
           (options.seconds && world.time().unscaledTime >= *options.seconds);
}

}  // namespace

// Returns 1 if the window or the renderer can't start, after undoing the steps already taken, and
// 0 however the loop ends.
int runWindow(World& world, const Options& options) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        log::error("No window: {}", SDL_GetError());
        return 1;
    }
    SDL_Window* window =
        SDL_CreateWindow(windowTitle(false).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         options.windowWidth, options.windowHeight,
                         SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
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
    Tilt tilt;
    KeyOverlay keyOverlay(world);
    bool turnPrompt = false;
    ScreenOrientation orientation = device.orientation();
    // The loop reacts only to changes, so an orientation already set before it starts is applied
    // here.
    followOrientation(window, device);
    SDL_StartTextInput();

    const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
    Uint64 last = SDL_GetPerformanceCounter();
    bool running = true;
    while (running && !limitReached(world, options)) {
        const Uint64 frameStart = SDL_GetPerformanceCounter();
        const Vec2 size = windowSize(window);
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            switch (event.type) {
                case SDL_QUIT:
                    running = false;
                    break;
                case SDL_WINDOWEVENT:
                    if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                        device.setScreenSize(windowSize(window));
                    } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                        input.cancelAll();
                    }
                    break;
                case SDL_MOUSEBUTTONDOWN:
                    if (event.button.button == SDL_BUTTON_LEFT) {
                        pointers.down(toScreen(event.button.x, event.button.y, size), size,
                                      SDL_GetModState());
                    }
                    break;
                case SDL_MOUSEMOTION:
                    pointers.move(toScreen(event.motion.x, event.motion.y, size));
                    break;
                case SDL_MOUSEBUTTONUP:
                    if (event.button.button == SDL_BUTTON_LEFT) {
                        pointers.up(toScreen(event.button.x, event.button.y, size));
                    }
                    break;
                case SDL_TEXTINPUT:
                    // Text input stays on for the whole loop, so characters arrive even with no
                    // field focused; those are dropped.
                    if (ui.focusedInputField() != nullptr) {
                        ui.typeText(event.text.text);
                    }
                    break;
                case SDL_KEYDOWN:
                    // Escape and F1 are tested before the focus check and so work while typing.
                    // Space reaches a focused field as text instead, through SDL_TEXTINPUT.
                    // Ignoring repeats makes a held F1 toggle once, while a held Backspace goes on
                    // deleting.
                    if (event.key.keysym.sym == SDLK_ESCAPE) {
                        running = false;
                    } else if (event.key.keysym.sym == SDLK_F1 && event.key.repeat == 0) {
                        keyOverlay.toggle();
                    } else if (ui.focusedInputField() != nullptr) {
                        if (event.key.keysym.sym == SDLK_BACKSPACE) {
                            ui.deleteBackward();
                        } else if (event.key.keysym.sym == SDLK_RETURN) {
                            ui.submit();
                        }
                    } else if (event.key.keysym.sym == SDLK_SPACE && event.key.repeat == 0) {
                        input.keyDown(input::Key::Space);
                    }
                    break;
                default:
                    break;
            }
        }
        const Uint64 now = SDL_GetPerformanceCounter();
        // Measured from the same point in the previous pass, so it includes that pass's sleep. The
        // ticks are subtracted as integers first, which keeps small differences exact.
        const auto dt = static_cast<float>(static_cast<double>(now - last) / frequency);
        last = now;
        // Keys steer the camera and the tilt unless someone is typing.
        if (ui.focusedInputField() == nullptr) {
            // The array belongs to SDL and is brought up to date by the event polling above, so it
            // must be read after it.
            const Uint8* keys = SDL_GetKeyboardState(nullptr);
            steerCamera(ar, keys, dt);
            tilt.update(keys, dt);
            input.setAcceleration(tilt.acceleration());
        }
        world.runFrame(dt);
        // Checked after runFrame, because the app may ask for another orientation during the
        // frame.
        if (device.orientation() != orientation) {
            orientation = device.orientation();
            followOrientation(window, device);
        }
        // The frame test comes first, so the draw list is searched only on every eighth frame; the
        // title is set only when the answer changes.
        if (world.time().frameCount % kTitleCheckEvery == 0 && asksToTurn(ui) != turnPrompt) {
            turnPrompt = !turnPrompt;
            SDL_SetWindowTitle(window, windowTitle(turnPrompt).c_str());
        }

        // A target of zero or less means 60. At 60 the budget is 16.67 ms: a pass that took 5 ms
        // sleeps 11 ms, the fraction being cut off, and one over budget doesn't sleep.
        const int rate = device.targetFrameRate() > 0 ? device.targetFrameRate() : 60;
        const double spent =
            static_cast<double>(SDL_GetPerformanceCounter() - frameStart) / frequency;
        const double budget = 1.0 / rate;
        if (spent < budget) {
            SDL_Delay(static_cast<Uint32>((budget - spent) * 1000.0));
        }
    }
    SDL_StopTextInput();
    // The surface goes before its window.
    renderer.stop();
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    log::info("Window closed after {} frames", world.time().frameCount);
    return 0;
}

}  // namespace pel::host
