#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tools/bundle/figure_check.h"
#include "tools/figures/content.h"

// The sample figures' faces and switchable parts as the content gives them, and the content
// tool's checks that refuse broken face and parts data by name.
namespace pel::figures {
namespace {

using nlohmann::json;

class FacePartsContentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* name : {"item_00101", "item_00102", "item_00103"}) {
            auto files = buildBundle(name);
            ASSERT_TRUE(files) << files.error().message;
            for (BundleFile& f : *files) {
                if (f.kind == "mesh") {
                    auto facts = tools::readMeshFacts(f.bytes);
                    ASSERT_TRUE(facts) << f.asset << ": " << facts.error().message;
                    sMeshes[f.asset] = std::move(*facts);
                } else if (f.kind == "template" && f.asset.ends_with("_Template")) {
                    sTemplates[f.asset] = json::parse(f.bytes.begin(), f.bytes.end());
                }
            }
        }
    }
    static Result<void> check(const std::string& name, const json& file) {
        return tools::checkFaceAndParts(name, file, [](std::string_view asset) {
            const auto it = sMeshes.find(std::string(asset));
            return it != sMeshes.end() ? &it->second : nullptr;
        });
    }
    static inline std::map<std::string, std::vector<tools::MeshFacts>> sMeshes;
    static inline std::map<std::string, json> sTemplates;
};

json* objectNamed(json& object, std::string_view name) {
    if (object["name"] == name) {
        return &object;
    }
    for (json& child : object["children"]) {
        if (json* found = objectNamed(child, name)) {
            return found;
        }
    }
    return nullptr;
}

json* componentOf(json& object, std::string_view type) {
    for (json& c : object["components"]) {
        if (c["type"] == type) {
            return &c;
        }
    }
    return nullptr;
}

// The fields of the first component of `type` on the object named `name`.
json& fieldsOf(json& file, std::string_view name, std::string_view type) {
    json* object = objectNamed(file["objects"][0], name);
    EXPECT_NE(object, nullptr) << name;
    json* c = object != nullptr ? componentOf(*object, type) : nullptr;
    EXPECT_NE(c, nullptr) << name << " " << type;
    static json none;
    return c != nullptr ? (*c)["fields"] : none;
}

int idOf(json& file, std::string_view name, std::string_view type = "") {
    json* object = objectNamed(file["objects"][0], name);
    if (object == nullptr) {
        return -1;
    }
    if (type.empty()) {
        return (*object)["id"];
    }
    json* c = componentOf(*object, type);
    return c != nullptr ? (*c)["id"].get<int>() : -1;
}

TEST_F(FacePartsContentTest, EveryFigurePassesTheChecks) {
    ASSERT_EQ(sTemplates.size(), 8u);
    for (const auto& [name, file] : sTemplates) {
        const Result<void> checked = check(name, file);
        EXPECT_TRUE(checked) << checked.error().message;
    }
}

// Every figure's face has marks for each eye, the brows and the mouth per facial type (the
// second figure two types), and at least three switchable spots, among them each hand's four
// poses, the flower on and off and the skirt in three colours.
TEST_F(FacePartsContentTest, EveryFigureHasFacialMarksAndSwitchableSpots) {
    for (auto [name, file] : sTemplates) {
        SCOPED_TRACE(name);
        const json& facial = fieldsOf(file, "FacialGuideManager", "CsFacialGuideManager");
        ASSERT_EQ(facial["FacialGroup"].size(), name.rfind("Figure02", 0) == 0 ? 2u : 1u);
        for (const json& type : facial["FacialGroup"]) {
            std::vector<std::string> marks;
            for (const json& holder : type["mGuide"]) {
                json* anchor = nullptr;
                std::function<void(json&)> find = [&](json& o) {
                    if (o["id"] == holder["ref"]) {
                        anchor = &o;
                    }
                    for (json& c : o["children"]) {
                        find(c);
                    }
                };
                find(file["objects"][0]);
                ASSERT_NE(anchor, nullptr);
                marks.push_back((*anchor)["children"][0]["name"]);
            }
            EXPECT_EQ(marks,
                      (std::vector<std::string>{"MarkEyeL", "MarkEyeR", "MarkBrows", "MarkMouth"}));
        }
        std::map<std::string, std::size_t> spots;
        const json& guides = fieldsOf(file, "PartsSwitchGuideManager",
                                      "CsModelPartsSwitchGuideManager")["m_guideGroup"];
        EXPECT_GE(guides.size(), 3u);
        for (const char* marker : {"PartsSwitchGuideHandL", "PartsSwitchGuideHandR",
                                   "PartsSwitchGuideOrnament", "PartsSwitchGuideSkirt"}) {
            spots[marker] = fieldsOf(file, marker, "CsModelPartsSwitchData")["m_partsGroup"].size();
        }
        EXPECT_EQ(spots, (std::map<std::string, std::size_t>{{"PartsSwitchGuideHandL", 4},
                                                             {"PartsSwitchGuideHandR", 4},
                                                             {"PartsSwitchGuideOrnament", 2},
                                                             {"PartsSwitchGuideSkirt", 3}}));
        // The skirt's colours are materials of the figure's own.
        for (const json& colour :
             fieldsOf(file, "PartsSwitchGuideSkirt", "CsModelPartsSwitchData")["m_partsGroup"]) {
            const std::string material = colour["m_material"][0]["m_material"]["asset"];
            EXPECT_EQ(material.rfind(name.substr(0, 9) + "_Skirt", 0), 0u) << material;
        }
    }
}

// Broken face or parts data is refused, naming the template, the object and the field.
TEST_F(FacePartsContentTest, BrokenFaceOrPartsDataIsRefusedByName) {
    struct Case {
        const char* what;
        std::function<void(json&)> breakIt;
        const char* error;
    };
    const std::string mark =
        "object \"Figure02A/FacialGuideManager/FacialGuideRoot/"
        "FacialMarkMouth/MarkMouth\" CsFaicialBlendShapeControl.";
    const std::vector<Case> cases = {
        {"a mark without its renderer",
         [](json& f) {
             fieldsOf(f, "MarkMouth", "CsFaicialBlendShapeControl").erase("SMRendererMain");
         },
         "SMRendererMain: names no skinned mesh renderer of the template"},
        {"a mark on a mesh the model lacks",
         [](json& f) {
             fieldsOf(f, "Face", "SkinnedMeshRenderer")["mesh"]["asset"] = "Figure02A#Nope";
         },
         "SMRendererMain: \"Figure02A\" has no mesh \"Nope\""},
        {"a flag short",
         [](json& f) {
             fieldsOf(f, "MarkMouth", "CsFaicialBlendShapeControl")["UseShape"].erase(0);
         },
         "UseShape: 27 flags for the 28 blend shapes of \"Face\""},
        {"no shape offered",
         [](json& f) {
             for (json& flag : fieldsOf(f, "MarkMouth", "CsFaicialBlendShapeControl")["UseShape"]) {
                 flag = false;
             }
         },
         "UseShape: the mark offers no blend shape"},
        {"a target of other shapes",
         [](json& f) {
             fieldsOf(f, "MarkMouth", "CsFaicialBlendShapeControl")["SMRendererTarget"][0] =
                 json{{"ref", idOf(f, "Hair", "SkinnedMeshRenderer")}};
         },
         "SMRendererTarget: \"Hair\" has other blend shapes than \"Face\""},
        {"no facial type",
         [](json& f) {
             fieldsOf(f, "FacialGuideManager", "CsFacialGuideManager")["FacialGroup"] =
                 json::array();
         },
         "CsFacialGuideManager.FacialGroup: the figure has no facial type"},
        {"a mirror of another count",
         [](json& f) {
             json* outline = objectNamed(f["objects"][0], "FaceOutline");
             (*outline)["components"].push_back(
                 {{"type", "CsBlendShapeUpdateTogether"},
                  {"id", 99999},
                  {"fields",
                   {{"m_srcSMesh", {{"ref", idOf(f, "Face", "SkinnedMeshRenderer")}}},
                    {"m_updateShapeData", json::array({{{"use", true}, {"num", 0}}})}}}});
         },
         "CsBlendShapeUpdateTogether.m_updateShapeData: 1 entries for the 28 blend shapes of "
         "\"FaceOutline\""},
        {"a material slot past the renderer's",
         [](json& f) {
             fieldsOf(
                 f, "PartsSwitchGuideSkirt",
                 "CsModelPartsSwitchData")["m_partsGroup"][1]["m_material"][0]["m_materialNum"] =
                 99;
         },
         "CsModelPartsSwitchData.m_partsGroup: material slot 99 of the"},
        {"a start past the alternatives",
         [](json& f) {
             fieldsOf(f, "PartsSwitchGuideHandL", "CsModelPartsSwitchData")["m_index"] = 7;
         },
         "CsModelPartsSwitchData.m_index: alternative 7 of 4"},
        {"a marker without switch data",
         [](json& f) {
             fieldsOf(f, "PartsSwitchGuideManager",
                      "CsModelPartsSwitchGuideManager")["m_guideGroup"][0] =
                 json{{"ref", idOf(f, "HandPoses")}};
         },
         "m_guideGroup: names a marker without switch data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json broken = sTemplates.at("Figure02A_Template");
        c.breakIt(broken);
        const Result<void> checked = check("Figure02A_Template", broken);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().message.rfind("Figure02A_Template: object \"", 0), 0u)
            << checked.error().message;
        EXPECT_NE(checked.error().message.find(c.error), std::string::npos)
            << checked.error().message;
    }
    // The mark's own cases name the mark's path.
    json broken = sTemplates.at("Figure02A_Template");
    fieldsOf(broken, "MarkMouth", "CsFaicialBlendShapeControl")["UseShape"].erase(0);
    EXPECT_NE(check("Figure02A_Template", broken).error().message.find(mark + "UseShape"),
              std::string::npos);
}

}  // namespace
}  // namespace pel::figures
