/*
 * Walks JSON object files, looks up their component types, fields and listener operations in the
 * global registry, and collects what it cannot find as readable lines. One test feeds the walker
 * the scene folder, another the templates inside asset bundles, which are unscrambled first where
 * a marker asset calls for it, and a third a small broken file with a known answer. A checker
 * accumulates over many files, so a test makes one, calls checkFile for each file and judges the
 * lists at the end. The counts and the sets of seen names are asserted too, because a walk that
 * visits nothing also misses nothing.
 */
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "engine/assets/bundle.h"
#include "engine/core/component_registry.h"
#include "engine/crypto/scrambler.h"

// Every component type, field and bound operation that a shipped scene or a sample bundle's
// template names must be registered by the program, so a rename is caught here with the file
// and the name instead of as a symptom in a scene. This program registers nothing but the
// app's own types: no test stand-in can hide a missing one.
namespace pel::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One object file's names that the registry does not know, as "file: what".
class NameCheck {
public:
    // Registration fills the global registry that checkComponent reads, so it has to come before
    // the first lookup. Each test builds its own checker, so within one process this can run more
    // than once.
    NameCheck() { app::registerAppComponents(); }

    void checkFile(const std::string& where, const std::string& text) {
        // The false turns exceptions off: malformed or empty text gives a discarded value, which
        // becomes a line in the list instead of ending the test.
        json file = json::parse(text, nullptr, false);
        if (file.is_discarded() || !file.contains("objects")) {
            missing.push_back(where + ": not an object file");
            return;
        }
        // Counted only after the file has parsed, so the lower bounds in the tests speak of files
        // really walked.
        ++filesChecked;
        // Listener targets are component ids: first every component's type, then the names.
        std::map<int, std::string> typeById;
        // Needs a pass of its own: a listener may target a component further down the file or in a
        // child object, which a single pass would not know yet. The map lives for one file, so an
        // id never resolves to a component of another.
        forEachComponent(file["objects"], [&](const json& component) {
            if (component.contains("id") && component["id"].is_number_integer()) {
                typeById[component["id"].get<int>()] = component.value("type", "");
            }
        });
        forEachComponent(file["objects"], [&](const json& component) {
            checkComponent(where, component, typeById);
        });
    }

    std::vector<std::string> missing;
    std::set<std::string> typesSeen;
    std::set<std::string> operationsSeen;
    int filesChecked = 0;

private:
    // Visits an object's components before its children, depth first. A missing "components" or
    // "children" counts as an empty array, which also ends the recursion.
    template <class Visit>
    static void forEachComponent(const json& objects, const Visit& visit) {
        for (const json& object : objects) {
            for (const json& component : object.value("components", json::array())) {
                visit(component);
            }
            forEachComponent(object.value("children", json::array()), visit);
        }
    }

    void checkComponent(const std::string& where, const json& component,
                        const std::map<int, std::string>& typeById) {
        const std::string typeName = component.value("type", "");
        const ComponentType* type = ComponentRegistry::global().find(typeName);
        // Without the type there is nothing to look fields up in, so the names below an unknown
        // type stay unreported until the type itself is known.
        if (type == nullptr) {
            missing.push_back(where + ": type \"" + typeName + "\"");
            return;
        }
        typesSeen.insert(typeName);
        const json fields = component.value("fields", json::object());
        for (const auto& [field, value] : fields.items()) {
            if (type->field(field) == nullptr) {
                missing.push_back(where + ": field \"" + typeName + "." + field + "\"");
            }
            // Runs even when the field was unknown, so one field can add a line for its own name
            // and more for its listeners.
            checkListeners(where, value, typeById);
        }
    }

    // A field holding listeners: [{"target": {"ref": ID}, "operation": NAME}, ...].
    void checkListeners(const std::string& where, const json& value,
                        const std::map<int, std::string>& typeById) {
        // Called with the value of any field, whatever its kind, so the shape of the JSON decides:
        // a number, a string or an array of plain values passes through without a report.
        if (!value.is_array()) {
            return;
        }
        for (const json& entry : value) {
            if (!entry.is_object() || !entry.contains("operation") || !entry.contains("target")) {
                continue;
            }
            const std::string operation = entry["operation"].get<std::string>();
            const json& target = entry["target"];
            // A null target or one without "ref" becomes -1. Unless the file gives a component
            // that id, it is reported below as listener target -1.
            const int id = target.is_object() ? target.value("ref", -1) : -1;
            auto found = typeById.find(id);
            const ComponentType* type =
                found != typeById.end() ? ComponentRegistry::global().find(found->second) : nullptr;
            // Null covers two cases, an id the file does not define and an id whose type is not
            // registered. Past this branch, found is a valid iterator.
            if (type == nullptr) {
                missing.push_back(where + ": listener target " + std::to_string(id) +
                                  " is no registered component");
            } else if (type->operation(operation) == nullptr) {
                missing.push_back(where + ": operation \"" + found->second + "." + operation +
                                  "\"");
            } else {
                operationsSeen.insert(found->second + "." + operation);
            }
        }
    }
};

// A file that cannot be opened gives an empty string, which checkFile then reports as not an
// object file.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The bundle as the app reads it: the inner bundle of a scrambled one.
std::optional<assets::Bundle> plainBundle(const fs::path& path) {
    Result<assets::Bundle> bundle = assets::Bundle::fromFile(path);
    if (!bundle) {
        return std::nullopt;
    }
    // The marker is an asset named by this prefix and the bundle's own name. A bundle without it
    // is returned just as it was read.
    const std::string marker = "____cryptosign____" + bundle->name();
    if (!bundle->contains(marker)) {
        return *bundle;
    }
    // The scrambled content is a text asset that bears the name of the bundle around it.
    std::optional<assets::Asset> inner = bundle->asset(bundle->name(), assets::AssetKind::Text);
    if (!inner) {
        return std::nullopt;
    }
    assets::Bytes plain(inner->size());
    crypto::scrambleInto(inner->bytes(), plain, crypto::kContentKey);
    Result<assets::Bundle> parsed = assets::Bundle::fromBytes(std::move(plain));
    return parsed ? std::optional<assets::Bundle>(*parsed) : std::nullopt;
}

TEST(RegisteredNamesTest, EveryNameTheShippedScenesSpellIsRegistered) {
    NameCheck check;
    for (const auto& entry :
         fs::directory_iterator(fs::path(PELMORAS_SOURCE_DIR) / "data/scenes")) {
        if (entry.path().extension() == ".json") {
            check.checkFile(entry.path().filename().string(), readText(entry.path()));
        }
    }
    EXPECT_GE(check.filesChecked, 6);
    EXPECT_TRUE(check.missing.empty()) << ::testing::PrintToString(check.missing);
    // The walk reaches what the scenes really use.
    EXPECT_TRUE(check.typesSeen.count("CsItemAllControlPosManager"));
    EXPECT_TRUE(check.operationsSeen.count("CsTitleStartButton.PushStartButton"));
}

TEST(RegisteredNamesTest, EveryNameTheSampleBundlesTemplatesSpellIsRegistered) {
    NameCheck check;
    const fs::path content =
        fs::path(PELMORAS_CONTENT_DIR) / "apps/pelmoras/assetbundles_ver1.2.0/android";
    int bundles = 0;
    for (const char* folder : {"system", "item"}) {
        for (const auto& entry : fs::directory_iterator(content / folder)) {
            // Manifests lie beside the bundles and must be passed over before the read, or the
            // assertion below would stop the test at the first one.
            if (entry.path().extension() == ".manifest") {
                continue;
            }
            std::optional<assets::Bundle> bundle = plainBundle(entry.path());
            ASSERT_TRUE(bundle) << entry.path() << " is not a readable bundle";
            ++bundles;
            for (const assets::AssetInfo& info : bundle->assets()) {
                if (info.kind == assets::AssetKind::Template) {
                    check.checkFile(bundle->name() + "/" + info.name,
                                    std::string(bundle->asset(info.name)->text()));
                }
            }
        }
    }
    EXPECT_GE(bundles, 8);
    EXPECT_GE(check.filesChecked, 5);
    EXPECT_TRUE(check.missing.empty()) << ::testing::PrintToString(check.missing);
    EXPECT_TRUE(check.typesSeen.count("CsModelKeyObject"));
    EXPECT_TRUE(check.typesSeen.count("CsItemInfo"));
}

// The check itself: a name nothing registers is reported with its file.
TEST(RegisteredNamesTest, AnUnregisteredTypeFieldOrOperationIsReportedWithItsFile) {
    NameCheck check;
    check.checkFile("broken.json", R"({"format": "pelmoras-objects", "version": 1, "objects": [
        {"name": "A", "components": [
            {"type": "CsNoSuchType"},
            {"type": "CsItemInfo", "fields": {"NoSuchField": 1}},
            {"type": "Button", "id": 3, "fields": {"onClick": [
                {"target": {"ref": 3}, "operation": "NoSuchOperation"}]}}]}]})");
    // The whole list is compared in file order, so an extra line fails as well. The button's
    // listener targets the button itself, id 3, which resolves; only the operation name is left to
    // report.
    EXPECT_EQ(check.missing,
              (std::vector<std::string>{"broken.json: type \"CsNoSuchType\"",
                                        "broken.json: field \"CsItemInfo.NoSuchField\"",
                                        "broken.json: operation \"Button.NoSuchOperation\""}));
}

}  // namespace
}  // namespace pel::testing
