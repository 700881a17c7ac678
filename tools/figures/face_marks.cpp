/*
 * Builds the touch marks that edit a figure's face, as JSON template objects tied together by ids.
 * For each facial type the model has, addFacialTypes looks up the face mesh and its renderers,
 * then walks the mark recipes to make a holder with a mark inside, turning the recipe's shape
 * names into flags over that face's morphs. The ids gathered on the way feed the guide root, the
 * facial groups and the returned voice parts. Lookup failures come back as errors before the
 * caller's holder or UI parent is touched.
 */
#include <algorithm>
#include <array>

#include "tools/figures/face_parts.h"
#include "tools/figures/figure.h"

namespace pel::figures {
namespace {

using Json = RigJson;

// Shared by the material's definition in markMaterials and the marks' asset references, so the two
// names can't drift apart.
constexpr const char* kFacialMarkMaterial = "FacialMark_Mat";
constexpr const char* kSpotMarkMaterial = "PartsSwitchMark_Mat";
constexpr const char* kBlendShapeTag = "BlendSPCollider";
// The marks are a third of the guide marker's size; a touch finds them within 1.2 cm.
constexpr float kMarkScale = 0.35f;
// Measured before the mark's own scale: 0.035 * 0.35 = 0.01225, the 1.2 cm above. Changing
// kMarkScale therefore changes the touch distance too.
constexpr float kMarkHitRadius = 0.035f;

Json ref(int id) {
    return Json{{"ref", id}};
}
Json asset(const std::string& name) {
    return Json{{"asset", name}};
}
Json vec(Vec3 v) {
    return Json::array({v.x, v.y, v.z});
}

// One mark to make on each facial type: where it sits on the face and which blend shapes it
// offers.
struct MarkRecipe {
    // Must begin with "Mark": addFacialTypes cuts those four characters off to name the holder,
    // and looks for "MarkMouth" by its full name.
    const char* name;
    // A member pointer, so the table can be static while the position is read from the FacePlaces
    // at hand.
    Vec3 FacePlaces::*place;
    std::vector<const char*> shapes;
};

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. The same shapes are asked of both facial types, so a "FaceB" mesh needs all of them as
// well.
const std::array<MarkRecipe, 4>& markRecipes() {
    static const std::array<MarkRecipe, 4> recipes{{
        {"MarkEyeL",
         &FacePlaces::leftEye,
         {"blendShape1.EYE_Close_L", "blendShape1.EYE_Joy_L", "blendShape1.EYE_Angry_L",
          "blendShape1.EYE_Sorrow_L", "blendShape1.EYE_Surprised_L"}},
        {"MarkEyeR",
         &FacePlaces::rightEye,
         {"blendShape1.EYE_Close_R", "blendShape1.EYE_Joy_R", "blendShape1.EYE_Angry_R",
          "blendShape1.EYE_Sorrow_R", "blendShape1.EYE_Surprised_R"}},
        {"MarkBrows",
         &FacePlaces::brows,
         {"blendShape1.BRW_Angry", "blendShape1.BRW_Sorrow", "blendShape1.BRW_Surprised",
          "blendShape1.BRW_Joy"}},
        {"MarkMouth",
         &FacePlaces::mouth,
         {"blendShape1.MTH_A", "blendShape1.MTH_I", "blendShape1.MTH_U", "blendShape1.MTH_E",
          "blendShape1.MTH_O", "blendShape1.MTH_Smile", "blendShape1.MTH_Angry",
          "blendShape1.MTH_Sorrow", "blendShape1.MTH_Surprised"}},
    }};
    return recipes;
}

// The first mesh of that name, or null. The pointer leads into model.meshes and holds as long as
// that vector isn't changed.
const MeshData* meshNamed(const ModelData& model, const std::string& name) {
    const auto it = std::find_if(model.meshes.begin(), model.meshes.end(),
                                 [&name](const MeshData& m) { return m.name == name; });
    return it != model.meshes.end() ? &*it : nullptr;
}

// One flag per blend shape of `face`: whether the mark offers it.
Result<Json> useShape(const MeshData& face, const std::vector<const char*>& shapes,
                      const std::string& model) {
    // The flags follow the mesh's morph order, not the recipe's. With morphs A, B, C and a recipe
    // listing just B, the result is false, true, false.
    std::vector<bool> flags(face.morphs.size(), false);
    for (const char* shape : shapes) {
        const auto it = std::find_if(face.morphs.begin(), face.morphs.end(),
                                     [shape](const MorphTarget& m) { return m.name == shape; });
        // A missing shape fails the build instead of leaving a mark that silently offers less.
        if (it == face.morphs.end()) {
            return Error{model + "#" + face.name + " has no blend shape " + shape};
        }
        flags[static_cast<std::size_t>(it - face.morphs.begin())] = true;
    }
    return Json(flags);
}

// A facial type: its face and outline meshes and its label.
struct FacialType {
    const char* face;
    const char* outline;
    const char* label;
};

}  // namespace

std::vector<MaterialDef> markMaterials() {
    MaterialDef facial;
    facial.name = kFacialMarkMaterial;
    facial.color = {1.0f, 0.35f, 0.6f, 1};
    facial.unlit = true;
    MaterialDef spot;
    spot.name = kSpotMarkMaterial;
    spot.color = {0.15f, 0.75f, 0.9f, 1};
    spot.unlit = true;
    return {facial, spot};
}

Result<std::vector<FacialTypeParts>> addFacialTypes(const TemplateMaker& make,
                                                    const ModelData& mesh,
                                                    const TemplateRenderers& renderers,
                                                    int headBone, Json& holder, Json& uiParent) {
    // "Face" is required, and its absence is an error in the loop below. "FaceB" is optional, but
    // once present it needs its outline's renderer too.
    std::vector<FacialType> types{{"Face", "FaceOutline", "ノーマル"}};
    if (meshNamed(mesh, "FaceB") != nullptr) {
        types.push_back({"FaceB", "FaceBOutline", "クール"});
    }
    const FacePlaces places = facePlaces();
    // Every mark of every type under one root on the head, each beneath its own holder where
    // the editing panel opens round it, turned to face the figure's front.
    Json root = make.object("FacialGuideRoot", Vec3{0});
    // In the tree the root stays a child of the facial holder; its tie to the head bone is this
    // reference.
    root["components"].push_back(
        make.component("CsAwakeSetParent", {{"ParentBoneObj", ref(headBone)}}));
    // allMarks runs across all types for the guide root, while groups gets one entry per type.
    Json allMarks = Json::array();
    Json groups = Json::array();
    std::vector<FacialTypeParts> made;
    for (std::size_t t = 0; t < types.size(); ++t) {
        const FacialType& type = types[t];
        const MeshData* face = meshNamed(mesh, type.face);
        const auto faceRenderer = renderers.find(type.face);
        const auto outlineRenderer = renderers.find(type.outline);
        if (face == nullptr || faceRenderer == renderers.end() ||
            outlineRenderer == renderers.end()) {
            return Error{mesh.name + " has no renderers for " + type.face + " and " + type.outline};
        }
        Json holders = Json::array();
        for (const MarkRecipe& recipe : markRecipes()) {
            // Skipping "Mark" turns "MarkEyeL" into "FacialMarkEyeL" for the first type and
            // "FacialMarkBEyeL" for the second, so holders of both types keep distinct names.
            Json anchor =
                make.object(std::string("FacialMark") + (t == 0 ? "" : "B") + (recipe.name + 4),
                            engineSpace(places.*recipe.place));
            anchor["rotation"] = vec({0, 180, 0});
            Json mark = make.object(recipe.name, Vec3{0});
            mark["tag"] = kBlendShapeTag;
            // The scale goes on the mark, not on its holder, so whatever else opens at the holder
            // isn't shrunk.
            mark["scale"] = vec(Vec3{kMarkScale});
            mark["components"].push_back(make.component(
                "MeshRenderer", {{"mesh", asset(std::string(kGuideMarker) + "#Marker")},
                                 {"materials", Json::array({asset(kFacialMarkMaterial)})}}));
            mark["components"].push_back(
                make.component("SphereCollider", {{"radius", kMarkHitRadius}}));
            auto flags = useShape(*face, recipe.shapes, mesh.name);
            if (!flags) {
                return flags.error();
            }
            // The control drives the face's renderer and copies to the outline's, so these are
            // component ids; the group's mModel further down takes object ids.
            Json control = make.component(
                "CsFaicialBlendShapeControl",
                {{"SMRendererMain", ref(faceRenderer->second.component)},
                 {"SMRendererTarget", Json::array({ref(outlineRenderer->second.component)})},
                 {"UseShape", std::move(flags.value())}});
            // Compared as a string, since comparing the bare pointers wouldn't compare the text.
            // One recipe matches, so made gets one entry per type, in the order of types.
            if (std::string(recipe.name) == "MarkMouth") {
                made.push_back({faceRenderer->second.component, control["id"].get<int>()});
            }
            // From here on each object's id is read before the object is moved into its parent;
            // afterwards the JSON left behind no longer holds it.
            mark["components"].push_back(std::move(control));
            allMarks.push_back(ref(mark["id"].get<int>()));
            holders.push_back(ref(anchor["id"].get<int>()));
            anchor["children"].push_back(std::move(mark));
            root["children"].push_back(std::move(anchor));
        }
        Json models =
            Json::array({ref(faceRenderer->second.object), ref(outlineRenderer->second.object)});
        // One label for a single face would only repeat the mode's name.
        Json labels = types.size() > 1 ? Json::array({type.label}) : Json::array();
        groups.push_back({{"mModel", models}, {"mGuide", holders}, {"mTxt", labels}});
    }
    // Added after the loop, when allMarks holds the marks of all types.
    root["components"].push_back(
        make.component("CsFacialGuideRoot", {{"FaicialGuideMark", allMarks}}));
    // The panel comes before the manager, which refers to it by id.
    const int panel =
        addModePanel(make, uiParent,
                     {"FacialChangeParent", "PanelFacialChange", kModePanelPlace, "",
                      "BtnFacialGroupChangeMarkNext", "BtnFacialGroupChangeMarkPrev"});
    holder["components"].push_back(make.component(
        "CsFacialGuideManager", {{"FacialChangeParent", ref(panel)}, {"FacialGroup", groups}}));
    holder["components"].push_back(make.component("CsFacialGuideTypeSelection", Json::object()));
    // Last, because the move hands over the root with its components and holders complete.
    holder["children"].push_back(std::move(root));
    return made;
}

}  // namespace pel::figures
