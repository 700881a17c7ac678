#include "host/script.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>

#include "app/capture/take_screen_shot.h"
#include "app/items/cs_all_item_csv.h"
#include "app/items/cs_item_data_manager.h"
#include "app/items/cs_item_info.h"
#include "app/items/cs_model_key_object.h"
#include "app/items/cs_pelmora_mode.h"
#include "app/placement/cs_item_all_control_pos_manager.h"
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
#include "engine/ui/controls.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace pel::host {
namespace {

// How many arguments each command takes (at least), and whether the last one is free text.
struct CommandShape {
    std::size_t minWords;
    std::size_t maxWords;
};

const std::map<std::string, CommandShape, std::less<>>& commands() {
    static const std::map<std::string, CommandShape, std::less<>> table{
        {"wait", {1, 1}},
        {"wait-scene", {1, 2}},
        {"wait-active", {1, 2}},
        {"tap", {2, 2}},
        {"touch-down", {3, 3}},
        {"touch-move", {3, 3}},
        {"touch-up", {3, 3}},
        {"press", {1, 1}},
        {"type", {1, 1000}},
        {"accel", {3, 3}},
        {"camera", {6, 6}},
        {"aim", {1, 1}},
        {"expect-active", {1, 1}},
        {"expect-inactive", {1, 1}},
        {"expect-text", {1, 1000}},
        {"expect-pose", {5, 6}},
        {"expect-scale", {2, 3}},
        {"expect-stock", {2, 3}},
        {"expect-parent", {2, 1000}},
        {"capture", {1, 1}},
        {"place", {6, 7}},
        {"photo", {0, 0}},
        {"view", {5, 5}},
        {"ar-start", {0, 0}},
        {"load-bundle", {1, 1}},
        {"spawn", {5, 7}},
        {"figure-mode", {2, 1000}},
        {"stop", {0, 0}},
    };
    return table;
}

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

bool toFloat(const std::string& word, float& out) {
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
    return ec == std::errc{} && end == word.data() + word.size();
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

class Runner {
public:
    Runner(World& world, std::filesystem::path captureDir)
        : mWorld(world), mCaptureDir(std::move(captureDir)) {}

    int run(const std::vector<ScriptStep>& steps) {
        for (const ScriptStep& step : steps) {
            mStep = &step;
            if (step.command == "stop") {
                return 0;
            }
            if (!execute(step)) {
                return 1;
            }
        }
        return 0;
    }

private:
    bool fail(const std::string& why) {
        log::error("Script line {} ({}): {}", mStep->line, mStep->command, why);
        return false;
    }

    void frames(int count) { mWorld.runFrames(count); }

    bool number(std::size_t index, float& out) {
        if (!toFloat(mStep->words[index], out)) {
            fail("\"" + mStep->words[index] + "\" is not a number");
            return false;
        }
        return true;
    }

    bool pointer(const ScriptStep& step, void (input::Input::*event)(int, Vec2, float)) {
        float finger = 0;
        float x = 0;
        float y = 0;
        if (!number(0, finger) || !number(1, x) || !number(2, y)) {
            return false;
        }
        (mWorld.service<input::Input>().*event)(static_cast<int>(finger), {x, y}, 1.0f);
        (void)step;
        frames(1);
        return true;
    }

    bool tapAt(Vec2 position) {
        auto& in = mWorld.service<input::Input>();
        in.pointerDown(kScriptPointer, position);
        frames(1);
        in.pointerUp(kScriptPointer, position);
        frames(1);
        return true;
    }

    bool waitFor(const std::function<bool()>& condition, float seconds, const std::string& what) {
        if (condition() || mWorld.runUntil(condition, seconds)) {
            return true;
        }
        return fail(fmt::format("timed out after {:g} s waiting for {}", seconds, what));
    }

    bool execute(const ScriptStep& step) {
        const auto& w = step.words;
        if (step.command == "wait") {
            float seconds = 0;
            if (!number(0, seconds)) {
                return false;
            }
            mWorld.runSeconds(seconds);
            return true;
        }
        if (step.command == "wait-scene" || step.command == "wait-active") {
            float seconds = 30;
            if (w.size() > 1 && !number(1, seconds)) {
                return false;
            }
            const std::string name = w[0];
            if (step.command == "wait-scene") {
                return waitFor([this, name] { return mWorld.sceneName() == name; }, seconds,
                               "scene \"" + name + "\"");
            }
            return waitFor([this, name] { return findActive(mWorld, name) != nullptr; }, seconds,
                           "\"" + name + "\" to be active");
        }
        if (step.command == "tap") {
            float x = 0;
            float y = 0;
            return number(0, x) && number(1, y) && tapAt({x, y});
        }
        if (step.command == "touch-down") {
            return pointer(step, &input::Input::pointerDown);
        }
        if (step.command == "touch-move") {
            return pointer(step, &input::Input::pointerMove);
        }
        if (step.command == "touch-up") {
            float finger = 0;
            float x = 0;
            float y = 0;
            if (!number(0, finger) || !number(1, x) || !number(2, y)) {
                return false;
            }
            mWorld.service<input::Input>().pointerUp(static_cast<int>(finger), {x, y});
            frames(1);
            return true;
        }
        if (step.command == "press") {
            // As a person would: a tap on the middle of the control, through hit testing.
            Object* target = findActive(mWorld, w[0]);
            auto* rect = target != nullptr ? target->getComponent<ui::RectTransform>() : nullptr;
            if (rect == nullptr) {
                return fail("no active UI element \"" + w[0] + "\"");
            }
            return tapAt(rect->screenRect().center());
        }
        if (step.command == "type") {
            Object* target = findActive(mWorld, w[0]);
            auto* field = target != nullptr ? target->getComponent<ui::InputField>() : nullptr;
            if (field == nullptr) {
                return fail("no active input field \"" + w[0] + "\"");
            }
            field->setText(step.rest);
            frames(1);
            return true;
        }
        if (step.command == "accel") {
            Vec3 a;
            if (!number(0, a.x) || !number(1, a.y) || !number(2, a.z)) {
                return false;
            }
            mWorld.service<input::Input>().setAcceleration(a);
            return true;
        }
        if (step.command == "camera") {
            std::string line = "camera";
            for (const auto& word : w) {
                line += " " + word;
            }
            Result<ar::CameraPose> pose = ar::parseCameraCommand(line);
            if (!pose) {
                return fail(pose.error().message);
            }
            mWorld.service<ar::ArService>().setCameraPose(*pose);
            return true;
        }
        if (step.command == "aim") {
            return aim(w[0]);
        }
        if (step.command == "expect-active" || step.command == "expect-inactive") {
            bool wanted = step.command == "expect-active";
            bool active = findActive(mWorld, w[0]) != nullptr;
            if (active != wanted) {
                return fail("\"" + w[0] + "\" is " + (active ? "active" : "not active"));
            }
            return true;
        }
        if (step.command == "expect-text") {
            Object* target = findActive(mWorld, w[0]);
            auto* text = target != nullptr ? target->getComponent<ui::Text>() : nullptr;
            if (text == nullptr) {
                return fail("no active text \"" + w[0] + "\"");
            }
            if (text->text() != step.rest) {
                return fail("\"" + w[0] + "\" reads \"" + text->text() + "\", not \"" + step.rest +
                            "\"");
            }
            return true;
        }
        if (step.command == "expect-pose") {
            return expectPose(w);
        }
        if (step.command == "expect-scale") {
            return expectScale(w);
        }
        if (step.command == "expect-stock") {
            return expectStock(w);
        }
        if (step.command == "expect-parent") {
            return expectParent(w[0], step.rest);
        }
        if (step.command == "ar-start") {
            auto& ar = mWorld.service<ar::ArService>();
            (void)ar.checkAvailability();
            return waitFor([&ar] { return ar::isReady(ar.state()); }, 5,
                           "the AR device to be ready");
        }
        if (step.command == "load-bundle") {
            Result<assets::Bundle> loaded = mWorld.service<Platform>().bundles().loadFromFile(w[0]);
            return loaded ? true : fail(loaded.error().message);
        }
        if (step.command == "spawn") {
            return spawn(step);
        }
        if (step.command == "capture") {
            return capture(w[0]);
        }
        if (step.command == "place") {
            return place(step);
        }
        if (step.command == "photo") {
            return photo();
        }
        if (step.command == "view") {
            return view();
        }
        if (step.command == "figure-mode") {
            return figureMode(w[0], step.rest);
        }
        return fail("unknown command");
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
            frames(1);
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
        frames(1);
        return true;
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
        frames(1);
        return true;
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
            frames(1);
        }
        if (!taker->mTakeActive) {
            return fail("photos are switched off");
        }
        if (!taker->mSumahoSave) {
            taker->TakePicture();
            frames(1);
            return true;
        }
        const int before = taker->photosWritten() + taker->photosFailed();
        taker->TakePicture();
        Ref<app::TakeScreenShot> held(taker);
        const auto done = [&held, before] {
            const app::TakeScreenShot* t = held.get();
            return t == nullptr || t->photosWritten() + t->photosFailed() > before;
        };
        if (!mWorld.runUntil(done, 10)) {
            return fail("the photo was not written within 10 s");
        }
        if (held.get() == nullptr || held->photosWritten() <= before) {
            return fail("the photo was not saved");
        }
        // The gallery hears of it the frame after the file is there.
        frames(1);
        log::info("Photo {}", held->tmpPath);
        return true;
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
        frames(1);
        return true;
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
        Object* figure = found != nullptr ? app::ItemRootUtility::GetMyRoot(found) : nullptr;
        if (figure == nullptr) {
            return fail("no active object \"" + name + "\"");
        }
        if (!app::SetFigureMode(*figure, *mode)) {
            return fail("\"" + figure->name() + "\" has no figure mode or key object");
        }
        return true;
    }

    // Far from the ids a host gives real fingers.
    static constexpr int kScriptPointer = 1000;

    World& mWorld;
    std::filesystem::path mCaptureDir;
    const ScriptStep* mStep = nullptr;
    std::map<std::string, Ref<Object>> mPlaced;
};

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
        auto shape = commands().find(step.command);
        if (shape == commands().end()) {
            return Error{"line " + std::to_string(lineNumber) + ": unknown command \"" +
                         step.command + "\""};
        }
        if (step.words.size() < shape->second.minWords ||
            step.words.size() > shape->second.maxWords) {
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
              const std::filesystem::path& captureDir) {
    return Runner(world, captureDir).run(steps);
}

}  // namespace pel::host
