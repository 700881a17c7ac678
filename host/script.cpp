#include "host/script.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>

#include "app/capture/take_screen_shot.h"
#include "app/items/cs_all_item_csv.h"
#include "app/items/cs_item_data_manager.h"
#include "app/items/cs_item_info.h"
#include "app/items/cs_model_key_object.h"
#include "app/items/cs_pelmora_mode.h"
#include "app/placement/cs_item_all_control_pos_manager.h"
#include "app/posing/cs_model_parts_switch.h"
#include "app/posing/cs_pose_mode.h"
#include "engine/ar/ar_service.h"
#include "engine/ar/session.h"
#include "engine/assets/bundle_assets.h"
#include "engine/core/log.h"
#include "engine/core/object_format.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/platform/platform.h"
#include "engine/render/camera.h"
#include "engine/render/image.h"
#include "engine/render/render_system.h"
#include "engine/render/renderers.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace pel::host {
namespace {

std::vector<std::string> splitWords(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') {
            ++i;
        }
        std::size_t start = i;
        while (i < text.size() && text[i] != ' ') {
            ++i;
        }
        if (i > start) {
            words.emplace_back(text.substr(start, i - start));
        }
    }
    return words;
}

// A finite number written in full; "nan", "inf" and overflowing values are none.
bool toFloat(const std::string& word, float& out) {
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
    return ec == std::errc{} && end == word.data() + word.size() && std::isfinite(out);
}

// Whether `object` and its nearest ancestors carry the names of the path "A/B/C", the last
// part being the object's own name.
bool matchesPath(const Object& object, std::string_view path) {
    const Object* at = &object;
    while (true) {
        const std::size_t slash = path.rfind('/');
        const std::string_view part =
            slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (at == nullptr || at->name() != part) {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        path = path.substr(0, slash);
        at = at->parent();
    }
}

// The `index`-th active object in the tree that matches the path, each parent before its
// children; `index` counts down the matches passed.
Object* findActiveIn(Object& object, std::string_view path, std::size_t& index) {
    if (!object.activeInHierarchy()) {
        return nullptr;
    }
    if (matchesPath(object, path) && index-- == 0) {
        return &object;
    }
    for (const auto& child : object.children()) {
        if (Object* found = findActiveIn(*child, path, index)) {
            return found;
        }
    }
    return nullptr;
}

// Finds an active object by what a script names it: its name, or a path "Parent/Child" of
// the nearest ancestors' names, either ending in "#N" for the N-th match (from 0) in hierarchy
// order, where several share the name.
Object* findActive(World& world, std::string_view name) {
    std::size_t index = 0;
    if (const std::size_t hash = name.rfind('#'); hash != std::string_view::npos) {
        const std::string_view digits = name.substr(hash + 1);
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        if (!digits.empty() && ec == std::errc{} && end == digits.data() + digits.size()) {
            name = name.substr(0, hash);
        } else {
            index = 0;
        }
    }
    for (Object* root : world.roots()) {
        if (Object* found = findActiveIn(*root, name, index)) {
            return found;
        }
    }
    return nullptr;
}

class Runner;

// A command of the session language: its name, how many words it takes, and what runs it.
struct Command {
    std::string_view name;
    std::size_t minWords;
    std::size_t maxWords;
    bool (Runner::*run)(const ScriptStep&);
};

const Command* findCommand(std::string_view name);

// Waits are bounded: an hour of simulated time is longer than any session needs.
constexpr float kMaxWaitSeconds = 3600;
// Fingers a script may use; the host's own pointers have ids above these.
constexpr int kMaxScriptFinger = 99;

class Runner {
public:
    Runner(World& world, std::filesystem::path captureDir, std::optional<int> frameLimit)
        : mWorld(world), mCaptureDir(std::move(captureDir)), mFrameLimit(frameLimit) {}

    int run(const std::vector<ScriptStep>& steps) {
        for (const ScriptStep& step : steps) {
            mStep = &step;
            const Command* command = findCommand(step.command);
            if (command == nullptr) {
                fail("unknown command");
                return 1;
            }
            if (!(this->*command->run)(step)) {
                return 1;
            }
            if (mStopped) {
                return 0;
            }
        }
        return 0;
    }

    // ---- the commands ----

    bool stop(const ScriptStep&) {
        mStopped = true;
        return true;
    }

    bool wait(const ScriptStep&) {
        float seconds = 0;
        if (!number(0, seconds, 0, kMaxWaitSeconds)) {
            return false;
        }
        return frames(static_cast<int>(std::ceil(seconds / mWorld.frameStep() - 1e-6)));
    }

    bool waitScene(const ScriptStep& step) {
        float seconds = 30;
        if (step.words.size() > 1 && !number(1, seconds, 0, kMaxWaitSeconds)) {
            return false;
        }
        const std::string name = step.words[0];
        return waitFor([this, name] { return mWorld.sceneName() == name; }, seconds,
                       "scene \"" + name + "\"");
    }

    bool waitActive(const ScriptStep& step) {
        float seconds = 30;
        if (step.words.size() > 1 && !number(1, seconds, 0, kMaxWaitSeconds)) {
            return false;
        }
        const std::string name = step.words[0];
        return waitFor([this, name] { return findActive(mWorld, name) != nullptr; }, seconds,
                       "\"" + name + "\" to be active");
    }

    bool tap(const ScriptStep&) {
        Vec2 at;
        return screenPoint(0, at) && tapAt(at);
    }

    bool touchDown(const ScriptStep&) { return pointer(&input::Input::pointerDown); }
    bool touchMove(const ScriptStep&) { return pointer(&input::Input::pointerMove); }

    bool touchUp(const ScriptStep&) {
        int finger = 0;
        Vec2 at;
        if (!fingerId(0, finger) || !screenPoint(1, at)) {
            return false;
        }
        mWorld.service<input::Input>().pointerUp(finger, at);
        return frames(1);
    }

    bool press(const ScriptStep& step) {
        // As a person would: a tap on the middle of the control, through hit testing.
        Object* target = findActive(mWorld, step.words[0]);
        auto* rect = target != nullptr ? target->getComponent<ui::RectTransform>() : nullptr;
        if (rect == nullptr) {
            return fail("no active UI element \"" + step.words[0] + "\"");
        }
        return tapAt(rect->screenRect().center());
    }

    bool type(const ScriptStep& step) {
        Object* target = findActive(mWorld, step.words[0]);
        auto* field = target != nullptr ? target->getComponent<ui::InputField>() : nullptr;
        if (field == nullptr) {
            return fail("no active input field \"" + step.words[0] + "\"");
        }
        field->setText(step.rest);
        return frames(1);
    }

    bool accel(const ScriptStep&) {
        Vec3 a;
        // Beyond a few g no phone reports anything.
        constexpr float kMaxG = 16;
        if (!number(0, a.x, -kMaxG, kMaxG) || !number(1, a.y, -kMaxG, kMaxG) ||
            !number(2, a.z, -kMaxG, kMaxG)) {
            return false;
        }
        mWorld.service<input::Input>().setAcceleration(a);
        return true;
    }

    bool camera(const ScriptStep& step) {
        std::string line = "camera";
        for (const auto& word : step.words) {
            line += " " + word;
        }
        Result<ar::CameraPose> pose = ar::parseCameraCommand(line);
        if (!pose) {
            return fail(pose.error().message);
        }
        mWorld.service<ar::ArService>().setCameraPose(*pose);
        return true;
    }

    bool aimAt(const ScriptStep& step) { return aim(step.words[0]); }

    bool expectActive(const ScriptStep& step) { return expectActivity(step.words[0], true); }
    bool expectInactive(const ScriptStep& step) { return expectActivity(step.words[0], false); }

    bool expectText(const ScriptStep& step) {
        Object* target = findActive(mWorld, step.words[0]);
        auto* text = target != nullptr ? target->getComponent<ui::Text>() : nullptr;
        if (text == nullptr) {
            return fail("no active text \"" + step.words[0] + "\"");
        }
        if (text->text() != step.rest) {
            return fail("\"" + step.words[0] + "\" reads \"" + text->text() + "\", not \"" +
                        step.rest + "\"");
        }
        return true;
    }

    bool arStart(const ScriptStep&) {
        auto& ar = mWorld.service<ar::ArService>();
        (void)ar.checkAvailability();
        return waitFor([&ar] { return ar::isReady(ar.state()); }, 5, "the AR device to be ready");
    }

    bool loadBundle(const ScriptStep& step) {
        Result<assets::Bundle> loaded =
            mWorld.service<Platform>().bundles().loadFromFile(step.words[0]);
        return loaded ? true : fail(loaded.error().message);
    }

    bool captureFrame(const ScriptStep& step) { return capture(step.words[0]); }
    bool takePhoto(const ScriptStep&) { return photo(); }
    bool setView(const ScriptStep&) { return view(); }
    bool setFigureMode(const ScriptStep& step) { return figureMode(step.words[0], step.rest); }
    bool expectPoseOf(const ScriptStep& step) { return expectPose(step.words); }
    bool expectScaleOf(const ScriptStep& step) { return expectScale(step.words); }
    bool expectStockOf(const ScriptStep& step) { return expectStock(step.words); }
    bool expectParentOf(const ScriptStep& step) { return expectParent(step.words[0], step.rest); }
    bool expectGroupOf(const ScriptStep& step) { return expectGroup(step.words); }

    // A blend-shape weight of the object's skinned mesh, within MIN … MAX (0 … 100); a name
    // ending in "*" takes the largest weight of the shapes it begins.
    bool expectBlendShape(const ScriptStep& step) {
        float low = 0;
        float high = 0;
        if (!number(2, low, 0, 100) || !number(3, high, 0, 100)) {
            return false;
        }
        const std::string& name = step.words[1];
        Object* target = findActive(mWorld, step.words[0]);
        auto* face =
            target != nullptr ? target->getComponent<render::SkinnedMeshRenderer>() : nullptr;
        const render::Mesh* mesh = face != nullptr ? face->mesh().get() : nullptr;
        const bool prefix = !name.empty() && name.back() == '*';
        const std::string_view wanted =
            prefix ? std::string_view(name).substr(0, name.size() - 1) : std::string_view(name);
        std::optional<float> weight;
        for (int i = 0; mesh != nullptr && i < static_cast<int>(mesh->blendShapes.size()); ++i) {
            const std::string& shape = mesh->blendShapes[static_cast<std::size_t>(i)].name;
            if (prefix ? shape.starts_with(wanted) : shape == wanted) {
                weight = std::max(weight.value_or(0.0f), face->blendShapeWeight(i));
            }
        }
        if (!weight) {
            return fail("no active mesh \"" + step.words[0] + "\" with a blend shape \"" + name +
                        "\"");
        }
        if (*weight < low || *weight > high) {
            return fail(fmt::format("\"{}\" {} weighs {:.2f}, not {:g} … {:g}", step.words[0], name,
                                    *weight, low, high));
        }
        return true;
    }

    // The object's meshes lie wholly inside the main camera's picture; logs where.
    bool expectInView(const ScriptStep& step) {
        Object* target = findActive(mWorld, step.words[0]);
        if (target == nullptr) {
            return fail("no active object \"" + step.words[0] + "\"");
        }
        render::Camera* camera = render::Camera::main(mWorld);
        if (camera == nullptr) {
            return fail("the scene has no main camera");
        }
        const Vec4 rect = camera->pixelRect();
        Vec2 low{std::numeric_limits<float>::max()};
        Vec2 high{std::numeric_limits<float>::lowest()};
        int meshes = 0;
        for (auto* renderer : target->getComponentsInChildren<render::MeshRenderer>()) {
            if (!renderer->enabled() || renderer->mesh() == nullptr) {
                continue;
            }
            ++meshes;
            const render::Bounds box = renderer->mesh()->bounds();
            const Mat4 toWorld = renderer->transform().localToWorld();
            for (int corner = 0; corner < 8; ++corner) {
                const Vec3 local{corner & 1 ? box.max.x : box.min.x,
                                 corner & 2 ? box.max.y : box.min.y,
                                 corner & 4 ? box.max.z : box.min.z};
                const Vec3 screen = camera->worldToScreenPoint(Vec3(toWorld * Vec4(local, 1)));
                if (screen.z <= 0) {
                    return fail("\"" + step.words[0] + "\" reaches behind the camera");
                }
                low = glm::min(low, Vec2(screen));
                high = glm::max(high, Vec2(screen));
            }
        }
        if (meshes == 0) {
            return fail("\"" + step.words[0] + "\" has no mesh to see");
        }
        log::info("\"{}\" in view at x {:.0f} to {:.0f}, y {:.0f} to {:.0f}", step.words[0], low.x,
                  high.x, low.y, high.y);
        if (low.x < rect.x || low.y < rect.y || high.x > rect.x + rect.z ||
            high.y > rect.y + rect.w) {
            return fail(
                fmt::format("\"{}\" is not wholly in view ({:.0f}..{:.0f} × {:.0f}..{:.0f} "
                            "of a {:.0f} × {:.0f} picture)",
                            step.words[0], low.x, high.x, low.y, high.y, rect.z, rect.w));
        }
        return true;
    }

    // ---- what the commands share ----

    bool fail(const std::string& why) {
        log::error("Script line {} ({}): {}", mStep->line, mStep->command, why);
        return false;
    }

    // Frames left before --frames stops the session; none without the flag.
    std::optional<int> framesLeft() const {
        if (!mFrameLimit) {
            return std::nullopt;
        }
        return static_cast<int>(
            std::max<std::int64_t>(0, *mFrameLimit - std::int64_t{mWorld.time().frameCount}));
    }

    bool frames(int count) {
        if (std::optional<int> left = framesLeft(); left && count > *left) {
            mWorld.runFrames(*left);
            return fail("the session's frames ran out");
        }
        mWorld.runFrames(count);
        return true;
    }

    // Runs the clock until `condition` holds or `seconds` have passed, never past the frame
    // limit.
    bool waitFor(const std::function<bool()>& condition, float seconds, const std::string& what) {
        if (condition()) {
            return true;
        }
        const double end = mWorld.time().unscaledTime + seconds;
        while (mWorld.time().unscaledTime < end) {
            if (std::optional<int> left = framesLeft(); left && *left == 0) {
                return fail("the session's frames ran out waiting for " + what);
            }
            mWorld.runFrames(1);
            if (condition()) {
                return true;
            }
        }
        return condition() ||
               fail(fmt::format("timed out after {:g} s waiting for {}", seconds, what));
    }

    bool number(std::size_t index, float& out) {
        if (!toFloat(mStep->words[index], out)) {
            return fail("\"" + mStep->words[index] + "\" is not a finite number");
        }
        return true;
    }

    bool number(std::size_t index, float& out, float min, float max) {
        if (!number(index, out)) {
            return false;
        }
        if (out < min || out > max) {
            return fail(fmt::format("{} is outside {:g} … {:g}", mStep->words[index], min, max));
        }
        return true;
    }

    // A point on the screen, in pixels; generous room around any screen size.
    bool screenPoint(std::size_t index, Vec2& out) {
        constexpr float kMaxPixels = 100000;
        return number(index, out.x, -kMaxPixels, kMaxPixels) &&
               number(index + 1, out.y, -kMaxPixels, kMaxPixels);
    }

    bool fingerId(std::size_t index, int& out) {
        if (!integer(index, out)) {
            return false;
        }
        if (out < 0 || out > kMaxScriptFinger) {
            return fail(fmt::format("finger {} is outside 0 … {}", out, kMaxScriptFinger));
        }
        return true;
    }

    bool pointer(void (input::Input::*event)(int, Vec2, float)) {
        int finger = 0;
        Vec2 at;
        if (!fingerId(0, finger) || !screenPoint(1, at)) {
            return false;
        }
        (mWorld.service<input::Input>().*event)(finger, at, 1.0f);
        return frames(1);
    }

    bool tapAt(Vec2 position) {
        auto& in = mWorld.service<input::Input>();
        in.pointerDown(kScriptPointer, position);
        if (!frames(1)) {
            return false;
        }
        in.pointerUp(kScriptPointer, position);
        return frames(1);
    }

    bool expectActivity(const std::string& name, bool wanted) {
        const bool active = findActive(mWorld, name) != nullptr;
        if (active != wanted) {
            return fail("\"" + name + "\" is " + (active ? "active" : "not active"));
        }
        return true;
    }

    bool integer(std::size_t index, int& out) {
        const std::string& word = mStep->words[index];
        auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
        if (ec != std::errc{} || end != word.data() + word.size()) {
            return fail("\"" + word + "\" is not a whole number");
        }
        return true;
    }

    // Turns the AR camera where it stands so that the centre ray meets the object's origin.
    bool aim(const std::string& name) {
        Object* target = findActive(mWorld, name);
        if (target == nullptr) {
            return fail("no active object \"" + name + "\"");
        }
        auto& device = mWorld.service<ar::ArService>();
        const ar::CameraPose pose = device.cameraPose();
        // The camera pose is in the session's space, which the session origin places.
        Vec3 at = target->transform().position();
        if (auto* origin = mWorld.findComponent<ar::ArSessionOrigin>()) {
            at = origin->transform().inverseTransformPoint(at);
        }
        const Vec3 d = at - pose.position;
        const float across = std::hypot(d.x, d.z);
        if (across < 1e-4f && std::fabs(d.y) < 1e-4f) {
            return fail("the camera stands at \"" + name + "\"");
        }
        const float pitch = glm::degrees(std::atan2(-d.y, across));
        const float yaw = across < 1e-4f ? 0.0f : glm::degrees(std::atan2(d.x, d.z));
        device.setCameraPose(ar::CameraPose::fromAngles(pose.position, pitch, yaw, 0));
        log::info("Aimed at {}: pitch {:.1f}, yaw {:.1f}", name, pitch, yaw);
        return true;
    }

    bool expectStock(const std::vector<std::string>& w) {
        int id = 0;
        int now = 0;
        int owned = 0;
        if (!integer(0, id) || !integer(1, now) || (w.size() > 2 && !integer(2, owned))) {
            return false;
        }
        auto* stock = mWorld.findComponent<app::CsItemDataManager>();
        if (stock == nullptr) {
            return fail("the scene keeps no owned-item stock");
        }
        const int entry = stockEntry(*stock, id);
        if (entry < 0) {
            return fail(fmt::format("item {} is not in the stock", id));
        }
        const app::ITEMDATA data = stock->GetItemDataList(entry);
        const int lots = data.mLotList ? static_cast<int>(data.mLotList->size()) : 0;
        if (data.mNumNow != now || (w.size() > 2 && lots != owned)) {
            return fail(
                fmt::format("item {} has {} in the box of {} owned", id, data.mNumNow, lots));
        }
        return true;
    }

    // The stock list's entry of catalogue item `id`; -1 when the stock has none.
    static int stockEntry(const app::CsItemDataManager& stock, int id) {
        for (int i = 0; i < stock.ItemDataListCount(); ++i) {
            if (stock.GetItemDataList(i).mID == id) {
                return i;
            }
        }
        return -1;
    }

    bool expectParent(const std::string& name, const std::string& parentName) {
        Object* target = findActive(mWorld, name);
        if (target == nullptr) {
            return fail("no active object \"" + name + "\"");
        }
        const Object* parent = target->parent();
        if (parent == nullptr || parent->name() != parentName) {
            return fail("\"" + name + "\" hangs under " +
                        (parent != nullptr ? "\"" + parent->name() + "\"" : "nothing"));
        }
        return true;
    }

    // The optional last word as a tolerance.
    bool tolerance(std::size_t index, float& out) {
        out = 0.01f;
        return mStep->words.size() <= index || number(index, out);
    }

    bool expectPose(const std::vector<std::string>& w) {
        Vec3 at;
        float yaw = 0;
        float tol = 0;
        if (!number(1, at.x) || !number(2, at.y) || !number(3, at.z) || !number(4, yaw) ||
            !tolerance(5, tol)) {
            return false;
        }
        Object* target = findActive(mWorld, w[0]);
        if (target == nullptr) {
            return fail("no active object \"" + w[0] + "\"");
        }
        const Vec3 p = target->transform().position();
        const float y = target->transform().eulerAngles().y;
        // Yaw compared on the circle, in degrees.
        const float turn = std::fabs(std::remainder(y - yaw, 360.0f));
        if (glm::length(p - at) > tol || turn > std::max(tol * 100, 0.5f)) {
            return fail(fmt::format("\"{}\" is at ({:.3f}, {:.3f}, {:.3f}) turned {:.1f}", w[0],
                                    p.x, p.y, p.z, y));
        }
        return true;
    }

    // The alternative a switchable spot shows, by its active marker.
    bool expectGroup(const std::vector<std::string>& w) {
        int wanted = 0;
        if (!integer(1, wanted)) {
            return false;
        }
        Object* marker = findActive(mWorld, w[0]);
        const auto* spot =
            marker != nullptr ? marker->getComponent<app::CsModelPartsSwitchData>() : nullptr;
        if (spot == nullptr) {
            return fail("no active switchable spot \"" + w[0] + "\"");
        }
        if (spot->GroupIndex() != wanted) {
            return fail(fmt::format("\"{}\" shows alternative {}", w[0], spot->GroupIndex()));
        }
        return true;
    }

    bool expectScale(const std::vector<std::string>& w) {
        float wanted = 0;
        float tol = 0;
        if (!number(1, wanted) || !tolerance(2, tol)) {
            return false;
        }
        Object* target = findActive(mWorld, w[0]);
        if (target == nullptr) {
            return fail("no active object \"" + w[0] + "\"");
        }
        const Vec3 scale = target->transform().localScale();
        for (float axisScale : {scale.x, scale.y, scale.z}) {
            if (!(std::fabs(axisScale - wanted) <= tol)) {
                return fail(fmt::format("\"{}\" has scale ({:.3f}, {:.3f}, {:.3f})", w[0], scale.x,
                                        scale.y, scale.z));
            }
        }
        return true;
    }

    // The next frame as shown, with the UI, into a PNG file; a relative name is inside the
    // capture folder.
    bool capture(const std::string& name) {
        auto* renderer = mWorld.findService<render::RenderSystem>();
        if (renderer == nullptr || !renderer->isStarted()) {
            return fail("frames are not rendered (run with --capture-dir)");
        }
        const std::string file = (mCaptureDir / name).string();
        std::error_code made;
        const std::filesystem::path folder = std::filesystem::path(file).parent_path();
        if (!folder.empty()) {
            std::filesystem::create_directories(folder, made);
        }
        if (made) {
            return fail("no folder for \"" + file + "\": " + made.message());
        }
        bool written = false;
        std::string error;
        renderer->readNextFrame([&written, &error, file](Result<render::Image> image) {
            Result<void> saved =
                image ? render::writePng(file, *image, render::PngFormat::Rgb) : image.error();
            if (!saved) {
                error = saved.error().message;
            }
            written = true;
        });
        for (int i = 0; i < 8 && !written; ++i) {
            if (!frames(1)) {
                return false;
            }
        }
        if (!written || !error.empty()) {
            return fail("\"" + file + "\" not written: " + (written ? error : "no frame came"));
        }
        return true;
    }

    // An object of a bundle's template put straight into the scene (no catching, no
    // animation), or the one placed before from that template moved there.
    bool place(const ScriptStep& step) {
        const auto& w = step.words;
        Vec3 position;
        float yaw = 0;
        if (!number(2, position.x) || !number(3, position.y) || !number(4, position.z) ||
            !number(5, yaw)) {
            return false;
        }
        const std::string key = w[0] + "#" + w[1];
        Object* placed = mPlaced.count(key) != 0 ? mPlaced[key].get() : nullptr;
        if (placed == nullptr) {
            assets::BundleRegistry& bundles = mWorld.service<Platform>().bundles();
            Result<assets::Bundle> bundle = assets::Bundle::fromFile(w[0]);
            if (!bundle) {
                return fail("the bundle " + w[0] + " cannot be read: " + bundle.error().message);
            }
            if (!bundles.isLoaded(bundle->name())) {
                if (Result<assets::Bundle> added = bundles.add(*bundle); !added) {
                    return fail(added.error().message);
                }
            }
            auto source = bundle->asset(w[1], assets::AssetKind::Template);
            if (!source) {
                return fail("the bundle " + w[0] + " has no template \"" + w[1] + "\"");
            }
            auto scope = mWorld.service<assets::BundleAssets>().scope(*bundle);
            auto tree = loadTemplate(mWorld, source->text(), &scope);
            if (!tree) {
                return fail("the template \"" + w[1] +
                            "\" cannot be made: " + tree.error().message);
            }
            placed = mWorld.adopt(*tree);
            // A figure gets its mode component, as the code that makes figures gives it.
            if (placed->getComponent<app::CsModelKeyObject>() != nullptr &&
                placed->getComponent<app::CsPelmoraMode>() == nullptr) {
                placed->addComponent<app::CsPelmoraMode>();
            }
            mPlaced[key] = Ref<Object>(placed);
        }
        if (w.size() > 6) {
            placed->setName(w[6]);
        }
        placed->transform().setPositionAndRotation(position, eulerToRotation({0, yaw, 0}));
        return frames(1);
    }

    // Sets every axis of the active object's local scale (a placed figure at a collector scale).
    bool setScale(const ScriptStep& step) {
        Object* target = findActive(mWorld, step.words[0]);
        if (target == nullptr) {
            return fail("no active object \"" + step.words[0] + "\"");
        }
        float scale = 0;
        if (!number(1, scale, 1e-4f, 1e4f)) {
            return false;
        }
        target->transform().setLocalScale(Vec3{scale});
        return frames(1);
    }

    // Puts the scene's main camera there; an object tagged "MainCamera" without a camera (a
    // scene whose camera the AR set-up would bring) gets one for the session.
    bool view() {
        Vec3 position;
        float pitch = 0;
        float yaw = 0;
        if (!number(0, position.x) || !number(1, position.y) || !number(2, position.z) ||
            !number(3, pitch) || !number(4, yaw)) {
            return false;
        }
        Object* eye = mWorld.findObjectWithTag("MainCamera");
        if (eye == nullptr) {
            return fail("the scene has no object tagged \"MainCamera\"");
        }
        if (eye->getComponent<render::Camera>() == nullptr) {
            log::info("{} has no camera; the session gives it one", eye->name());
            eye->addComponent<render::Camera>();
        }
        eye->transform().setPositionAndRotation(position, eulerToRotation({pitch, yaw, 0}));
        return frames(1);
    }

    // A photo through the scene's photo taker, as the held still camera's tap takes one; the
    // session waits until its file is written (or has failed).
    bool photo() {
        auto* renderer = &mWorld.service<render::RenderSystem>();
        if (!renderer->isStarted()) {
            if (Result<void> started = renderer->startOffscreen(); !started) {
                return fail("photos need the renderer: " + started.error().message);
            }
        }
        app::TakeScreenShot* taker = findPhotoTaker();
        if (taker == nullptr) {
            // Scenes without one get the photo taker they would carry.
            Object* holder = mWorld.createObject("ScreenShot");
            taker = holder->addComponent<app::TakeScreenShot>();
            if (!frames(1)) {
                return false;
            }
        }
        if (!taker->mTakeActive) {
            return fail("photos are switched off");
        }
        if (!taker->mSumahoSave) {
            taker->TakePicture();
            return frames(1);
        }
        const int before = taker->photosWritten() + taker->photosFailed();
        taker->TakePicture();
        Ref<app::TakeScreenShot> held(taker);
        const auto done = [&held, before] {
            const app::TakeScreenShot* t = held.get();
            return t == nullptr || t->photosWritten() + t->photosFailed() > before;
        };
        if (!waitFor(done, 10, "the photo to be written")) {
            return false;
        }
        if (held.get() == nullptr || held->photosWritten() <= before) {
            return fail("the photo was not saved");
        }
        // The gallery hears of it the frame after the file is there.
        log::info("Photo {}", held->tmpPath);
        return frames(1);
    }

    app::TakeScreenShot* findPhotoTaker() {
        for (Object* root : mWorld.roots()) {
            if (auto* taker = findInTree<app::TakeScreenShot>(*root)) {
                return taker;
            }
        }
        return nullptr;
    }

    template <class T>
    static T* findInTree(Object& object) {
        if (!object.activeInHierarchy()) {
            return nullptr;
        }
        if (auto* found = object.getComponent<T>()) {
            return found;
        }
        for (const auto& child : object.children()) {
            if (T* found = findInTree<T>(*child)) {
                return found;
            }
        }
        return nullptr;
    }

    // An item of a loaded bundle, put down under the world root and made catchable, as the
    // item box would.
    bool spawn(const ScriptStep& step) {
        const auto& w = step.words;
        Vec3 at;
        float yaw = 0;
        if (!number(2, at.x) || !number(3, at.y) || !number(4, at.z) ||
            (w.size() > 5 && !number(5, yaw))) {
            return false;
        }
        std::optional<assets::Bundle> bundle = mWorld.service<Platform>().bundles().find(w[0]);
        std::optional<assets::Asset> asset = mWorld.service<Platform>().bundles().asset(w[0], w[1]);
        if (!bundle || !asset || asset->kind() != assets::AssetKind::Template) {
            return fail("no template \"" + w[1] + "\" in a loaded bundle \"" + w[0] + "\"");
        }
        Object* root = findActive(mWorld, "RootPelmoraWorld");
        Object* managerObject = findActive(mWorld, "ItemAllPosManager");
        auto* manager = managerObject != nullptr
                            ? managerObject->getComponent<app::CsItemAllControlPosManager>()
                            : nullptr;
        if (root == nullptr || manager == nullptr) {
            return fail("the scene has no RootPelmoraWorld or ItemAllPosManager");
        }
        assets::BundleAssets::Scope scope = mWorld.service<assets::BundleAssets>().scope(*bundle);
        Result<std::shared_ptr<Object>> tree = loadTemplate(mWorld, asset->text(), &scope);
        if (!tree) {
            return fail(tree.error().message);
        }
        // The catalogue names the item of the bundle (none in a scene started without it).
        const app::ITEMCSV* row = catalogueRow(w[0]);
        app::CsItemDataManager* stock = mWorld.findComponent<app::CsItemDataManager>();
        if (row != nullptr && stock != nullptr && !takeFromStock(*stock, row->m_numItemID)) {
            return false;
        }
        Object* item = mWorld.instantiate(**tree, root);
        if (w.size() > 6) {
            item->setName(w[6]);
        }
        item->transform().setLocalPosition(at);
        item->transform().setLocalEulerAngles({0, yaw, 0});
        // As its first put leaves it: at its default collector scale.
        if (auto* info = item->getComponent<app::CsItemInfo>()) {
            item->transform().setLocalScale(info->gSizeFirstPut());
            info->SetFirstPut(true);
            if (row != nullptr) {
                info->SetID(row->m_numItemID);
                info->SetItemDataManager(stock);
            }
        }
        manager->SetupItem(*item);
        return frames(1);
    }

    const app::ITEMCSV* catalogueRow(const std::string& bundleName) {
        const std::vector<app::ITEMCSV>* rows = app::CsAllItemCsv::of(mWorld).GetData();
        if (rows == nullptr) {
            return nullptr;
        }
        auto row = std::find_if(rows->begin(), rows->end(), [&bundleName](const app::ITEMCSV& r) {
            return r.m_strItemABName == bundleName;
        });
        return row != rows->end() ? &*row : nullptr;
    }

    // An item the stock lists comes out of the item box, as the item box hands it out: one
    // copy fewer in the box, none when the box has none left. Items it does not list (a scene
    // started without the item download) come from nowhere.
    bool takeFromStock(app::CsItemDataManager& stock, int id) {
        const int entry = stockEntry(stock, id);
        if (entry < 0) {
            return true;
        }
        app::ITEMDATA data = stock.GetItemDataList(entry);
        if (data.mNumNow <= 0) {
            return fail(fmt::format("no copy of item {} is left in the item box", id));
        }
        data.mNumNow -= 1;
        stock.SetItemDataList(entry, data);
        return true;
    }

    // Sets the mode of the figure that the active object `name` belongs to.
    bool figureMode(const std::string& modeName, const std::string& name) {
        const auto mode = app::PelmoraModeFromName(modeName);
        if (!mode) {
            return fail("\"" + modeName + "\" is not a figure mode");
        }
        Object* found = findActive(mWorld, name);
        // A figure still standing at its box has the box as its item root: the named figure
        // itself is meant.
        Object* figure =
            found != nullptr && found->getComponent<app::CsModelKeyObject>() != nullptr
                ? found
                : (found != nullptr ? app::ItemRootUtility::GetMyRoot(found) : nullptr);
        if (figure == nullptr) {
            return fail("no active object \"" + name + "\"");
        }
        if (Result<void> set = app::SetFigureMode(*figure, *mode); !set) {
            return fail(set.error().message);
        }
        return true;
    }

private:
    // Far from the ids a host gives real fingers.
    static constexpr int kScriptPointer = 1000;

    World& mWorld;
    std::filesystem::path mCaptureDir;
    std::optional<int> mFrameLimit;
    const ScriptStep* mStep = nullptr;
    bool mStopped = false;
    std::map<std::string, Ref<Object>> mPlaced;
};

// Every command, with the fewest and most words it takes (free text counts as many words).
constexpr Command kCommands[] = {
    {"wait", 1, 1, &Runner::wait},
    {"wait-scene", 1, 2, &Runner::waitScene},
    {"wait-active", 1, 2, &Runner::waitActive},
    {"tap", 2, 2, &Runner::tap},
    {"touch-down", 3, 3, &Runner::touchDown},
    {"touch-move", 3, 3, &Runner::touchMove},
    {"touch-up", 3, 3, &Runner::touchUp},
    {"press", 1, 1, &Runner::press},
    {"type", 1, 1000, &Runner::type},
    {"accel", 3, 3, &Runner::accel},
    {"camera", 6, 6, &Runner::camera},
    {"aim", 1, 1, &Runner::aimAt},
    {"expect-active", 1, 1, &Runner::expectActive},
    {"expect-inactive", 1, 1, &Runner::expectInactive},
    {"expect-text", 1, 1000, &Runner::expectText},
    {"expect-pose", 5, 6, &Runner::expectPoseOf},
    {"expect-scale", 2, 3, &Runner::expectScaleOf},
    {"expect-stock", 2, 3, &Runner::expectStockOf},
    {"expect-parent", 2, 1000, &Runner::expectParentOf},
    {"expect-in-view", 1, 1, &Runner::expectInView},
    {"expect-blend-shape", 4, 4, &Runner::expectBlendShape},
    {"expect-group", 2, 2, &Runner::expectGroupOf},
    {"capture", 1, 1, &Runner::captureFrame},
    {"place", 6, 7, &Runner::place},
    {"scale", 2, 2, &Runner::setScale},
    {"photo", 0, 0, &Runner::takePhoto},
    {"view", 5, 5, &Runner::setView},
    {"ar-start", 0, 0, &Runner::arStart},
    {"load-bundle", 1, 1, &Runner::loadBundle},
    {"spawn", 5, 7, &Runner::spawn},
    {"figure-mode", 2, 1000, &Runner::setFigureMode},
    {"stop", 0, 0, &Runner::stop},
};

const Command* findCommand(std::string_view name) {
    for (const Command& command : kCommands) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

}  // namespace

Result<std::vector<ScriptStep>> parseScript(std::string_view text) {
    std::vector<ScriptStep> steps;
    int lineNumber = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        std::size_t first = line.find_first_not_of(' ');
        if (first == std::string_view::npos || line[first] == '#') {
            continue;
        }
        std::vector<std::string> words = splitWords(line);
        ScriptStep step;
        step.line = lineNumber;
        step.command = words.front();
        step.words.assign(words.begin() + 1, words.end());
        const Command* shape = findCommand(step.command);
        if (shape == nullptr) {
            return Error{"line " + std::to_string(lineNumber) + ": unknown command \"" +
                         step.command + "\""};
        }
        if (step.words.size() < shape->minWords || step.words.size() > shape->maxWords) {
            return Error{"line " + std::to_string(lineNumber) +
                         ": wrong number of arguments for \"" + step.command + "\""};
        }
        if (!step.words.empty()) {
            // The free text after the first argument, spaces kept.
            std::string_view afterCommand = line.substr(first + step.command.size());
            std::size_t argStart = afterCommand.find(step.words[0]);
            std::string_view afterFirst = afterCommand.substr(argStart + step.words[0].size());
            if (!afterFirst.empty() && afterFirst.front() == ' ') {
                afterFirst.remove_prefix(1);
            }
            step.rest = std::string(afterFirst);
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

int runScript(World& world, const std::vector<ScriptStep>& steps,
              const std::filesystem::path& captureDir, std::optional<int> frameLimit) {
    return Runner(world, captureDir, frameLimit).run(steps);
}

}  // namespace pel::host
