#include "host/script.h"

#include <charconv>
#include <functional>
#include <map>

#include "app/items/cs_item_info.h"
#include "app/items/cs_model_key_object.h"
#include "app/items/cs_pelmora_mode.h"
#include "app/posing/cs_pose_mode.h"
#include "engine/ar/ar_service.h"
#include "engine/assets/bundle_assets.h"
#include "engine/core/log.h"
#include "engine/core/object_format.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/platform/platform.h"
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
        {"expect-active", {1, 1}},
        {"expect-inactive", {1, 1}},
        {"expect-text", {1, 1000}},
        {"figure-mode", {2, 1000}},
        {"load-template", {6, 6}},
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

// Finds an active object by name anywhere in the scene (object names in a scene are what a
// script can point at).
Object* findActive(World& world, const std::string& name) {
    return world.findObject(name);
}

class Runner {
public:
    Runner(World& world) : mWorld(world) {}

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
        if (step.command == "load-template") {
            return loadTemplateAt(w);
        }
        if (step.command == "figure-mode") {
            return figureMode(w[0], step.rest);
        }
        return fail("unknown command");
    }

    // Loads the bundle file w[0] (an unscrambled bundle) and puts its template w[1] into the
    // scene at (w[2], w[3], w[4]) turned w[5] degrees about the vertical. A figure gets its
    // mode component, as the code that makes figures gives it.
    bool loadTemplateAt(const std::vector<std::string>& w) {
        Vec3 at;
        float yaw = 0;
        if (!number(2, at.x) || !number(3, at.y) || !number(4, at.z) || !number(5, yaw)) {
            return false;
        }
        auto& bundles = mWorld.service<Platform>().bundles();
        Result<assets::Bundle> bundle = bundles.loadFromFile(w[0]);
        if (!bundle) {
            return fail(bundle.error().message);
        }
        std::optional<assets::Asset> asset = bundle->asset(w[1]);
        if (!asset || asset->kind() != assets::AssetKind::Template) {
            return fail("bundle " + bundle->name() + " has no template \"" + w[1] + "\"");
        }
        auto scope = mWorld.service<assets::BundleAssets>().scope(*bundle);
        auto tree = loadTemplate(mWorld, asset->text(), &scope);
        if (!tree) {
            return fail(tree.error().message);
        }
        Object* root = mWorld.adopt(std::move(*tree));
        root->transform().setPositionAndRotation(at, eulerToRotation({0, yaw, 0}));
        if (root->getComponent<app::CsModelKeyObject>() != nullptr &&
            root->getComponent<app::CsPelmoraMode>() == nullptr) {
            root->addComponent<app::CsPelmoraMode>();
        }
        frames(1);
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
    const ScriptStep* mStep = nullptr;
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

int runScript(World& world, const std::vector<ScriptStep>& steps) {
    return Runner(world).run(steps);
}

}  // namespace pel::host
