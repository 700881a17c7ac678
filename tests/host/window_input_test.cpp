// The real window under its own Xvfb, driven by real X input events (xdotool), as a person
// uses it: sign in, start, choose the AR mode, turn the device, place the world, take a figure
// box out of the item box, hang it on the display net and go back to the title. It waits for
// what the app shows (its log, the hint in the title bar, the picture settling), never for a
// fixed time, so a slow machine only makes it take longer.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/render/image.h"
#include "tests/host/x_screenshot.h"
#include "tests/support/content_site.h"
#include "tests/support/https_server.h"
#include "tests/support/temp_dir.h"

namespace pel::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Where a child runs: its working folder and its PATH (the test's when empty).
struct Surroundings {
    std::filesystem::path folder;
    std::string path;
};

// A child process, ended (TERM, then KILL) when it goes out of scope.
class Child {
public:
    Child() = default;
    Child(const std::vector<std::string>& argv, int keepFd = -1, const Surroundings& around = {}) {
        mPid = fork();
        if (mPid == 0) {
            // Ends with the test, also when the test is killed for taking too long.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if ((!around.folder.empty() && chdir(around.folder.c_str()) != 0) ||
                (!around.path.empty() && setenv("PATH", around.path.c_str(), 1) != 0)) {
                _exit(126);
            }
            std::vector<char*> args;
            for (const std::string& a : argv) {
                args.push_back(const_cast<char*>(a.c_str()));
            }
            args.push_back(nullptr);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            if (keepFd >= 0 && keepFd != 3) {
                dup2(keepFd, 3);
            }
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    Child(Child&& other) noexcept : mPid(other.mPid) { other.mPid = -1; }
    Child& operator=(Child&& other) noexcept {
        std::swap(mPid, other.mPid);
        return *this;
    }
    ~Child() { stop(); }
    bool running() {
        if (mPid <= 0) {
            return false;
        }
        int status = 0;
        if (waitpid(mPid, &status, WNOHANG) == mPid) {
            mPid = -1;
            mExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return false;
        }
        return true;
    }
    // Waits for the exit code, at most `limit`.
    std::optional<int> wait(Clock::duration limit) {
        const auto end = Clock::now() + limit;
        while (running() && Clock::now() < end) {
            std::this_thread::sleep_for(20ms);
        }
        return running() ? std::nullopt : mExit;
    }
    void stop() {
        if (!running()) {
            return;
        }
        kill(mPid, SIGTERM);
        if (!wait(3s)) {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
            mPid = -1;
        }
    }

private:
    pid_t mPid = -1;
    std::optional<int> mExit;
};

// Runs a command to its end (at most 20 s) and returns what it printed.
std::optional<std::string> output(const std::string& command) {
    std::string text;
    FILE* pipe = popen(("timeout 20 " + command).c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
        text += buffer;
    }
    return pclose(pipe) == 0 ? std::optional(text) : std::nullopt;
}

bool xdotool(const std::string& arguments) {
    return output("xdotool " + arguments).has_value();
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The screen's pixels compared: the share of pixels where a channel differs by more than 40.
double differingShare(const render::Image& a, const render::Image& b) {
    if (a.width != b.width || a.height != b.height || a.empty()) {
        return 1.0;
    }
    std::size_t differing = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const render::Rgba8 p = a.pixel(x, y);
            const render::Rgba8 q = b.pixel(x, y);
            differing +=
                std::abs(p.r - q.r) > 40 || std::abs(p.g - q.g) > 40 || std::abs(p.b - q.b) > 40
                    ? 1
                    : 0;
        }
    }
    return static_cast<double>(differing) / (static_cast<double>(a.width) * a.height);
}

// The image resampled to another size (bilinear), to compare pictures of two window sizes.
render::Image scaledTo(const render::Image& image, int width, int height) {
    render::Image out = render::Image::filled(width, height, {0, 0, 0, 255});
    const float sx = static_cast<float>(image.width) / static_cast<float>(width);
    const float sy = static_cast<float>(image.height) / static_cast<float>(height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float fx = std::max((static_cast<float>(x) + 0.5f) * sx - 0.5f, 0.0f);
            const float fy = std::max((static_cast<float>(y) + 0.5f) * sy - 0.5f, 0.0f);
            const int x0 = std::min(static_cast<int>(fx), image.width - 1);
            const int y0 = std::min(static_cast<int>(fy), image.height - 1);
            const int x1 = std::min(x0 + 1, image.width - 1);
            const int y1 = std::min(y0 + 1, image.height - 1);
            const float ax = fx - static_cast<float>(x0);
            const float ay = fy - static_cast<float>(y0);
            auto mix = [&](auto channel) {
                const float top = std::lerp(static_cast<float>(channel(image.pixel(x0, y0))),
                                            static_cast<float>(channel(image.pixel(x1, y0))), ax);
                const float bottom =
                    std::lerp(static_cast<float>(channel(image.pixel(x0, y1))),
                              static_cast<float>(channel(image.pixel(x1, y1))), ax);
                return static_cast<std::uint8_t>(std::lround(std::lerp(top, bottom, ay)));
            };
            out.setPixel(
                x, y,
                {mix([](render::Rgba8 p) { return p.r; }), mix([](render::Rgba8 p) { return p.g; }),
                 mix([](render::Rgba8 p) { return p.b; }), 255});
        }
    }
    return out;
}

// Nearly black pixels in a box of the image (typed text, the caret).
int darkPixels(const render::Image& image, Vec2 min, Vec2 max) {
    int dark = 0;
    for (int y = static_cast<int>(min.y); y < std::min(static_cast<int>(max.y), image.height);
         ++y) {
        for (int x = static_cast<int>(min.x); x < std::min(static_cast<int>(max.x), image.width);
             ++x) {
            const render::Rgba8 p = image.pixel(x, y);
            dark += p.r < 90 && p.g < 90 && p.b < 90 ? 1 : 0;
        }
    }
    return dark;
}

// The image without its top `rows` (the hint line).
render::Image below(const render::Image& image, int rows) {
    render::Image out =
        render::Image::filled(image.width, std::max(image.height - rows, 0), {0, 0, 0, 255});
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            out.setPixel(x, y, image.pixel(x, y + rows));
        }
    }
    return out;
}

// The mean of the channels over a box of the image, 0 to 255.
double brightness(const render::Image& image, Vec2 min, Vec2 max) {
    double sum = 0;
    int count = 0;
    for (int y = static_cast<int>(min.y); y < std::min(static_cast<int>(max.y), image.height);
         ++y) {
        for (int x = static_cast<int>(min.x); x < std::min(static_cast<int>(max.x), image.width);
             ++x) {
            const render::Rgba8 p = image.pixel(x, y);
            sum += (p.r + p.g + p.b) / 3.0;
            ++count;
        }
    }
    return count > 0 ? sum / count : 0;
}

class WindowInputTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 540;
    static constexpr int kHeight = 960;

    void SetUp() override {
        if (const char* display = std::getenv("DISPLAY")) {
            mOldDisplay = display;
        }
        // Its own X server: a known screen, and nothing else takes the input focus.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        mXvfb = Child({"Xvfb", "-displayfd", "3", "-screen", "0", "2000x2000x24", "-nolisten",
                       "tcp", "-noreset"},
                      fds[1]);
        close(fds[1]);
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        const auto end = Clock::now() + 15s;
        while (Clock::now() < end && number.find('\n') == std::string::npos &&
               poll(&ready, 1, 200) >= 0) {
            char c = 0;
            if ((ready.revents & POLLIN) != 0 && read(fds[0], &c, 1) == 1) {
                number += c;
            } else if ((ready.revents & POLLHUP) != 0 || !mXvfb.running()) {
                break;
            }
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            GTEST_SKIP() << "Xvfb cannot start here, so the real window cannot be tested";
        }
        mDisplay = ":" + number.substr(0, number.find('\n'));
        setenv("DISPLAY", mDisplay.c_str(), 1);
        ASSERT_TRUE(output("xdotool version")) << "xdotool is missing (scripts/setup installs it)";

        // A copy of the content whose account address names this server, on a free port.
        mShop = std::make_unique<ContentSite>(PELMORAS_CONTENT_DIR);
        ASSERT_FALSE(HasFatalFailure());
    }

    void TearDown() override {
        mApp.stop();
        mXvfb.stop();
        mShop.reset();
        if (mOldDisplay) {
            setenv("DISPLAY", mOldDisplay->c_str(), 1);
        }
    }

    std::vector<std::string> appArguments(const std::filesystem::path& log) const {
        return {PELMORAS_BIN,
                "--content-url",
                mShop->baseUrl(),
                "--ca-file",
                TestCertificates::primary().caFile.string(),
                "--data-dir",
                (data / "app").string(),
                "--gallery-dir",
                (data / "gallery").string(),
                "--log",
                log.string(),
                "--window-width",
                std::to_string(kWidth),
                "--window-height",
                std::to_string(kHeight)};
    }

    // Waits until the app's log holds the line, at most `limit`.
    bool waitForLog(const std::string& line, Clock::duration limit) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end && mApp.running()) {
            if (readFile(mLog).find(line) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return readFile(mLog).find(line) != std::string::npos;
    }

    // Presses and releases the left button at a point of the window (pixels from its top left).
    // The X server keeps the order of the fake events, so no move waits for the pointer (which
    // would never end on a point where the pointer already is).
    void click(int x, int y) {
        ASSERT_TRUE(xdotool("mousemove --window " + mWindow + " " + std::to_string(x) + " " +
                            std::to_string(y) + " click 1"));
    }

    std::string windowTitle() { return output("xdotool getwindowname " + mWindow).value_or(""); }

    render::Image screenshot() const { return windowPixels(mDisplay, std::stoul(mWindow)); }

    // Keeps the window's picture for the README (build/window-shots) once it holds still for
    // half a second: the picture shown may be a few frames behind the app (the software
    // renderer queues them).
    void keepSettled(const std::string& name) {
        render::Image last = screenshot();
        int still = 0;
        for (const auto end = Clock::now() + 10s; still < 5 && Clock::now() < end;) {
            std::this_thread::sleep_for(100ms);
            render::Image next = screenshot();
            still = differingShare(next, last) == 0 ? still + 1 : 0;
            last = std::move(next);
        }
        keep(last, name);
    }

    // Keeps a screenshot for the README (build/window-shots).
    static void keep(const render::Image& image, const std::string& name) {
        std::filesystem::create_directories(PELMORAS_SHOTS_DIR);
        EXPECT_TRUE(render::writePng(std::filesystem::path(PELMORAS_SHOTS_DIR) / name, image,
                                     render::PngFormat::Rgb)
                        .ok());
    }

    // The title as a headless run on the simulated clock captures it at the same size.
    render::Image headlessTitle() {
        const std::filesystem::path frames = data / "frames";
        Child run([&] {
            std::vector<std::string> args = appArguments(data / "headless.log");
            args[6] = (data / "headless-data").string();
            args.insert(args.begin() + 1, {"--headless", "--frames", "1280", "--capture-dir",
                                           frames.string(), "--capture-every", "1280"});
            return args;
        }());
        EXPECT_EQ(run.wait(120s), 0);
        auto bytes = readFile(frames / "frame-001280.png");
        auto image = render::decodeImage(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        return image ? *image : render::Image{};
    }

    // The hint line's text, as the title bar repeats it.
    std::string hint() {
        const std::string title = windowTitle();
        const std::string prefix = "Pelmoras - ";
        return title.rfind(prefix, 0) == 0 ? title.substr(prefix.size()) : title;
    }

    // Waits until the hint holds `part`, at most `limit`.
    bool waitForHint(const std::string& part, Clock::duration limit) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end && mApp.running()) {
            if (hint().find(part) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return hint().find(part) != std::string::npos;
    }

    // Waits until the window shows a picture that `matches` accepts, at most `limit`; the
    // last picture either way, for the caller's check.
    render::Image waitForPicture(const std::function<bool(const render::Image&)>& matches,
                                 Clock::duration limit = 30s) {
        const auto end = Clock::now() + limit;
        render::Image shot = screenshot();
        while (!matches(shot) && Clock::now() < end) {
            std::this_thread::sleep_for(100ms);
            shot = screenshot();
        }
        return shot;
    }

    // Waits for the frame that shows something else than `before` (a turn has been drawn).
    // The app sets the hint line and the title bar in the frame it draws; a moment's margin
    // lets the X server take both.
    void waitForChange(const render::Image& before) {
        const auto end = Clock::now() + 5s;
        while (Clock::now() < end && differingShare(screenshot(), before) < 0.0005) {
            std::this_thread::sleep_for(20ms);
        }
        std::this_thread::sleep_for(50ms);
    }

    // Holds a key down for `seconds` (xdotool times it) and waits for the turn it makes to
    // be drawn. A loaded X server may stamp the press and the release closer together than
    // that (it stamps fake input when it gets to it), so callers look at what the turn did.
    void tap(const std::string& key, double seconds) {
        const render::Image before = screenshot();
        ASSERT_TRUE(
            xdotool("keydown " + key + " sleep " + std::to_string(seconds) + " keyup " + key));
        waitForChange(before);
    }

    // Turns the view with a right-button drag of (dx, dy) pixels from the window's middle,
    // with Shift (a fifth as far) when `slow`: exact whatever the load.
    void look(int dx, int dy, Vec2 middle, bool slow = false) {
        const render::Image before = screenshot();
        ASSERT_TRUE(xdotool(std::string(slow ? "keydown shift " : "") + "mousemove --window " +
                            mWindow + " " + std::to_string(static_cast<int>(middle.x)) + " " +
                            std::to_string(static_cast<int>(middle.y)) +
                            " mousedown 3 mousemove_relative --sync -- " + std::to_string(dx) +
                            " " + std::to_string(dy) + " mouseup 3" +
                            (slow ? " keyup shift" : "")));
        waitForChange(before);
    }

    // Steps the view with `step` until the hint holds `part`, at most `steps` times.
    bool scanFor(const std::string& part, int steps, const std::function<void()>& step) {
        for (int i = 0; i < steps && hint().find(part) == std::string::npos; ++i) {
            step();
            if (::testing::Test::HasFatalFailure()) {
                return false;
            }
        }
        return hint().find(part) != std::string::npos;
    }

    TempDir data;
    std::unique_ptr<ContentSite> mShop;
    std::optional<std::string> mOldDisplay;
    std::string mDisplay;
    Child mXvfb;
    Child mApp;
    std::filesystem::path mLog;
    std::string mWindow;
};

TEST_F(WindowInputTest, PlayTheCollectorsLoopWithRealInput) {
    mLog = data / "app.log";
    // The app runs in a folder of its own (the screen captures go there), with an opener for
    // addresses that cannot open anything, as on a desktop without a browser.
    const std::filesystem::path folder = data / "run";
    std::filesystem::create_directories(folder / "bin");
    {
        std::ofstream opener(folder / "bin" / "xdg-open");
        opener << "#!/bin/sh\nexit 3\n";
    }
    std::filesystem::permissions(folder / "bin" / "xdg-open", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    mApp = Child(appArguments(mLog), -1,
                 {folder, (folder / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin")});
    ASSERT_TRUE(waitForLog("Scene \"Title\" loaded", 90s)) << readFile(mLog);
    auto found = output("xdotool search --sync --name Pelmoras");
    ASSERT_TRUE(found) << "the window is not on the X server";
    mWindow = found->substr(0, found->find('\n'));
    EXPECT_NE(windowTitle().find("F1"), std::string::npos) << windowTitle();
    ASSERT_TRUE(waitForHint("Click ログイン to sign in", 60s)) << hint();

    // Without its hint line (H), the window comes to show the title as the headless capture
    // of the same size does, once the splash is over.
    const render::Image headless = headlessTitle();
    const auto like = [](const render::Image& expected, double share) {
        return [&expected, share](const render::Image& shot) {
            return differingShare(shot, expected) < share;
        };
    };
    ASSERT_TRUE(xdotool("key h"));
    const render::Image title = waitForPicture(like(headless, 0.01));
    ASSERT_EQ(title.width, kWidth);
    ASSERT_EQ(title.height, kHeight);
    keep(title, "window-title.png");
    EXPECT_LT(differingShare(title, headless), 0.01);

    // A larger window of the same aspect shows the same picture, scaled.
    ASSERT_TRUE(xdotool("windowsize --sync " + mWindow + " 720 1280"));
    const render::Image larger = waitForPicture([&](const render::Image& shot) {
        return shot.width == 720 && differingShare(scaledTo(shot, kWidth, kHeight), title) < 0.03;
    });
    ASSERT_EQ(larger.width, 720);
    EXPECT_LT(differingShare(scaledTo(larger, kWidth, kHeight), title), 0.03);
    ASSERT_TRUE(xdotool("windowsize --sync " + mWindow + " 540 960"));
    EXPECT_LT(differingShare(waitForPicture(like(title, 0.01)), title), 0.01);

    // F1 lays the key list over the picture, and takes it away again.
    ASSERT_TRUE(xdotool("mousemove --window " + mWindow + " 10 10"));
    ASSERT_TRUE(xdotool("key F1"));
    const auto darkened = [](const render::Image& shot) {
        return darkPixels(shot, {0, 0}, {kWidth, kHeight}) > kWidth * kHeight / 2;
    };
    const render::Image keys = waitForPicture(darkened);
    keep(keys, "window-keys.png");
    EXPECT_TRUE(darkened(keys));
    ASSERT_TRUE(xdotool("key F1"));
    EXPECT_LT(differingShare(waitForPicture(like(title, 0.01)), title), 0.01);
    // H brings the hint line back: a dark strip along the top, the rest as it was.
    ASSERT_TRUE(xdotool("key h"));
    const auto hintShown = [&title](const render::Image& shot) {
        return brightness(shot, {0, 0}, {kWidth, 40}) <
               brightness(title, {0, 0}, {kWidth, 40}) - 60;
    };
    const render::Image hinted = waitForPicture(hintShown);
    EXPECT_TRUE(hintShown(hinted));
    EXPECT_LT(differingShare(below(hinted, 60), below(title, 60)), 0.001);

    // Sign in from the keyboard. Positions: the title's layout (720 x 1280 canvas units) at
    // 0.75 pixels a unit.
    click(270, 675);                                            // log-in button
    ASSERT_TRUE(waitForHint("Enter signs in", 20s)) << hint();  // the window has slid in
    click(270, 352);                                            // mail field
    ASSERT_TRUE(xdotool("type --delay 20 'demo@pelmoras.test'"));
    ASSERT_TRUE(xdotool("key Tab"));
    ASSERT_TRUE(xdotool("type --delay 20 'pelmoras-demo-2024'"));
    // The typed password shows (one dark star per letter), and the caret blinks after it:
    // dark pixels come and go in the field.
    const auto inPassword = [](const render::Image& shot) {
        return darkPixels(shot, {90, 410}, {450, 460});
    };
    const render::Image typed =
        waitForPicture([&](const render::Image& shot) { return inPassword(shot) > 100; });
    ASSERT_GT(inPassword(typed), 100) << "the password does not show";
    std::optional<render::Image> withCaret;
    int fewest = std::numeric_limits<int>::max();
    int most = 0;
    const auto blinkEnd = Clock::now() + 20s;
    while (most - fewest < 20 && Clock::now() < blinkEnd) {
        render::Image login = screenshot();
        const int dark = inPassword(login);
        if (dark > most) {
            most = dark;
            withCaret = std::move(login);
        }
        fewest = std::min(fewest, dark);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_GE(most - fewest, 20) << "no blinking caret";
    ASSERT_TRUE(withCaret);
    keep(*withCaret, "window-login.png");
    ASSERT_TRUE(xdotool("key Return"));
    ASSERT_TRUE(waitForLog("ユーザ情報取得成功", 30s)) << readFile(mLog);
    ASSERT_TRUE(waitForHint("Signed in: click スタート", 20s)) << hint();  // slid out

    // "使い方" asks the browser for the guide; when it cannot be started, the hint line says so.
    click(405, 825);
    EXPECT_TRUE(waitForHint("The browser could not be started (xdg-open ended with 3)", 20s))
        << hint();
    // Space writes what the window shows into images/ of the working folder.
    ASSERT_TRUE(xdotool("key space"));
    const auto captured = [&folder] {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder / "images", error)) {
            if (entry.path().extension() == ".png" && entry.file_size() > 1000) {
                return true;
            }
        }
        return false;
    };
    const auto captureEnd = Clock::now() + 20s;
    while (!captured() && Clock::now() < captureEnd) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(captured()) << "no screen capture in " << (folder / "images").string();

    // The standard mode, once the device lies on its side.
    click(270, 570);                                            // start
    ASSERT_TRUE(waitForHint("Click ARモード", 20s)) << hint();  // faded in
    click(270, 405);                                            // the standard (AR) mode
    ASSERT_TRUE(waitForHint("hold L", 90s)) << hint();
    ASSERT_TRUE(xdotool("keydown l"));
    const bool loaded = waitForLog("Scene \"Main\" loaded", 30s);
    xdotool("keyup l");
    ASSERT_TRUE(loaded) << readFile(mLog);
    // The standard mode turns the screen to landscape, and the window with it.
    EXPECT_TRUE(waitForLog("Window turned to 960x540", 5s));
    const Vec2 middle{kHeight / 2, kWidth / 2};

    // The camera starts looking down at the floor: the world is placed without a key.
    ASSERT_TRUE(waitForHint("Click to place the world on the floor here", 30s)) << hint();
    const render::Image placing = screenshot();
    EXPECT_EQ(placing.width, kHeight);
    EXPECT_EQ(placing.height, kWidth);
    keepSettled("window-hint-place.png");
    click(static_cast<int>(middle.x), static_cast<int>(middle.y));
    ASSERT_TRUE(waitForHint("Aim the reticle at an item", 30s)) << hint();

    // The item box stands behind where the world was placed: look up at it (taps of the up
    // arrow), then in small steps (Shift + right-button drags) until the hint names the figure
    // box in its second slot.
    ASSERT_TRUE(scanFor("out of the item box's slot", 40, [&] { tap("Up", 0.05); })) << hint();
    const std::string slot = "ソラ フィギュアボックス (00102) out of the item box's slot 2";
    const auto fine = [&](int dy) { look(0, dy, middle, true); };
    ASSERT_TRUE(scanFor(slot, 15, [&] { fine(-15); }) || scanFor(slot, 30, [&] { fine(15); }))
        << hint();
    keepSettled("window-hint-slot.png");
    click(static_cast<int>(middle.x), static_cast<int>(middle.y));
    // It rises out of its slot and stands on the item box, a little above the reticle.
    ASSERT_TRUE(waitForHint("stands on the item box", 30s)) << hint();
    const std::string catchIt = "Hold the left button to catch ソラ フィギュアボックス";
    ASSERT_TRUE(scanFor(catchIt, 40, [&] { fine(-15); })) << hint();

    // Hold it, turn to the display net (right-button drags) and let go there.
    ASSERT_TRUE(xdotool("mousemove --window " + mWindow + " " +
                        std::to_string(static_cast<int>(middle.x)) + " " +
                        std::to_string(static_cast<int>(middle.y)) + " mousedown 1"));
    ASSERT_TRUE(waitForHint("Carry it to the display net", 20s)) << hint();
    const std::string hang = "Release to hang the box on the display net";
    // Rows of 2-degree steps to the right and back, each row a little higher.
    bool onTheNet = scanFor(hang, 30, [&] { look(20, 0, middle); });
    for (int row = 0; row < 4 && !onTheNet; ++row) {
        look(0, -40, middle);
        onTheNet = scanFor(hang, 30, [&] { look(row % 2 == 0 ? -20 : 20, 0, middle); });
    }
    ASSERT_TRUE(onTheNet) << hint();
    keepSettled("window-hint-net.png");
    ASSERT_TRUE(xdotool("mouseup 1"));
    // On the net the box waits to be opened.
    ASSERT_TRUE(waitForHint("Click to open ソラ フィギュアボックス", 20s)) << hint();

    // Esc goes back to the title, upright again.
    ASSERT_TRUE(xdotool("key Escape"));
    EXPECT_TRUE(waitForLog("Back to the title from \"Main\"", 10s));
    EXPECT_TRUE(waitForLog("Window turned to 540x960", 10s));
    ASSERT_TRUE(waitForHint("Signed in: click スタート", 60s)) << hint();
    EXPECT_TRUE(mApp.running());
}

}  // namespace
}  // namespace pel::testing
