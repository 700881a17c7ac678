/*
 * Adds the spots at which a figure's hands, flower and skirt colour can be switched to the
 * figure's template, together with the panel for that mode. Each spot pairs a holder tied to a
 * bone with a marker that carries the list of alternatives, and the marker's id is noted in a
 * shared list as the spot is built. The alternatives refer to objects, renderers and materials by
 * id or name instead of containing them, so the hand poses live in a group of their own. Once all
 * spots exist, the collected ids go into one manager component.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "tools/figures/face_parts.h"
#include "tools/figures/figure.h"

namespace pel::figures {
namespace {

using Json = RigJson;

constexpr const char* kSpotMarkMaterial = "PartsSwitchMark_Mat";
constexpr float kSpotHitRadius = 0.035f;

// Links inside the template go by the numeric id of an object or component, while assets go by
// name.
Json ref(int id) {
    return Json{{"ref", id}};
}
Json asset(const std::string& name) {
    return Json{{"asset", name}};
}

int idOf(const Json& o) {
    return o["id"].get<int>();
}

// A spot: a holder hung on `bone` and under it the marker named `marker` at `at` (the figure's
// space), carrying the alternatives.
Json spot(const TemplateMaker& make, int bone, const std::string& marker, Vec3 at,
          Json alternatives, std::vector<int>& markers) {
    // Swaps the marker's prefix for the holder's, so "PartsSwitchGuideHandL" gives
    // "PartsSwitchSpotHandL". The prefix is cut by length alone, so `marker` has to begin with it.
    Json holder = make.object(
        "PartsSwitchSpot" + marker.substr(std::string("PartsSwitchGuide").size()), Vec3{0});
    holder["components"].push_back(
        make.component("CsAwakeSetParent", {{"ParentBoneObj", ref(bone)}}));
    Json guide = make.object(marker, at);
    guide["active"] = false;
    guide["components"].push_back(
        make.component("MeshRenderer", {{"mesh", asset(std::string(kGuideMarker) + "#Marker")},
                                        {"materials", Json::array({asset(kSpotMarkMaterial)})}}));
    guide["components"].push_back(make.component("SphereCollider", {{"radius", kSpotHitRadius}}));
    guide["components"].push_back(
        make.component("CsModelPartsSwitchData", {{"m_partsGroup", std::move(alternatives)}}));
    // The id must be read before the marker is moved into its holder on the next line.
    markers.push_back(idOf(guide));
    holder["children"].push_back(std::move(guide));
    return holder;
}

// The bone's head with x mirrored, ready for template offsets. The bone must exist: find gives -1
// for an unknown name, which the cast turns into a huge index.
Vec3 boneRest(const Skeleton& sk, const std::string& name) {
    return engineSpace(sk.bones[static_cast<std::size_t>(sk.find(name))].head);
}

}  // namespace

// `boneIds` runs parallel to the bones of `mesh`, which must include LeftHand, RightHand, Head and
// Pelvis, as their lookups are unchecked. `look` only lends its name to the skirt materials. An
// error can come after the hand spots are already in `holder`, so a failed call leaves it partly
// filled.
Result<void> addPartsSwitch(const TemplateMaker& make, const ModelData& mesh, const ModelData& look,
                            const std::vector<int>& boneIds, const TemplateRenderers& renderers,
                            Json& holder, Json& uiParent) {
    const Skeleton& sk = mesh.skeleton;
    const auto boneId = [&](const std::string& name) {
        return boneIds[static_cast<std::size_t>(sk.find(name))];
    };
    std::vector<int> markers;
    Json poses = make.object("HandPoses", Vec3{0});
    for (const bool left : {true, false}) {
        const std::string side = left ? "L" : "R";
        const std::string hand = left ? "LeftHand" : "RightHand";
        Json alternatives = Json::array();
        for (const auto& [pose, name] :
             {std::pair{HandPose::Relaxed, "Relaxed"}, std::pair{HandPose::Fist, "Fist"},
              std::pair{HandPose::Peace, "Peace"}, std::pair{HandPose::Open, "Open"}}) {
            Json bones = Json::array();
            Json rotations = Json::array();
            // Bones and rotations are parallel arrays: entry i of one belongs to entry i of the
            // other, so both must grow together.
            for (const auto& [bone, rotation] : handPoseRotations(pose, left)) {
                bones.push_back(ref(boneId(bone)));
                // Five decimals hold a finger's turn to a hundredth of a degree.
                const auto digits = [](float v) { return std::round(v * 1e5) / 1e5; };
                rotations.push_back(Json::array({digits(rotation.x), digits(rotation.y),
                                                 digits(rotation.z), digits(rotation.w)}));
            }
            // Only the relaxed pose starts active, matching the first entry of the alternatives.
            Json holderOfPose = make.object("Hand" + side + name, Vec3{0});
            holderOfPose["active"] = pose == HandPose::Relaxed;
            holderOfPose["components"].push_back(
                // The relaxed hand stays free for the finger handles; the others hold.
                make.component("CsRigPose", {{"Bones", bones},
                                             {"LocalRotations", rotations},
                                             {"Keep", pose != HandPose::Relaxed}}));
            // Stores just the pose object's id, and does so before the object itself is moved into
            // the group.
            alternatives.push_back({{"m_model", Json::array({ref(idOf(holderOfPose))})}});
            poses["children"].push_back(std::move(holderOfPose));
        }
        // Beside the back of the hand, out from the body.
        const Vec3 at = boneRest(sk, hand);
        // copysign pushes the marker away from the middle on either side: a hand at x = -0.5 gets
        // -0.56, one at 0.5 gets 0.56.
        holder["children"].push_back(spot(make, boneId(hand), "PartsSwitchGuideHand" + side,
                                          at + Vec3{std::copysign(0.06f, at.x), 0, 0.02f},
                                          std::move(alternatives), markers));
    }
    holder["children"].push_back(std::move(poses));

    const auto ornament = renderers.find("Ornament");
    const auto costume = renderers.find("Costume");
    if (ornament == renderers.end() || costume == renderers.end()) {
        return Error{mesh.name + " has no Ornament or Costume renderer"};
    }
    // The flower on or off, its marker just out from it.
    holder["children"].push_back(
        spot(make, boneId("Head"), "PartsSwitchGuideOrnament",
             engineSpace(facePlaces().ornament + facePlaces().ornamentNormal * 0.045f),
             Json::array({{{"m_model", Json::array({ref(ornament->second.object)})}},
                          {{"m_model", Json::array()}}}),
             markers));

    // The skirt's colours: its slot among the costume's materials.
    const auto costumeMesh = std::find_if(mesh.meshes.begin(), mesh.meshes.end(),
                                          [](const MeshData& m) { return m.name == "Costume"; });
    // A material's index in the model is not its slot on the renderer. The slot is the position of
    // the primitive using it: with primitives of materials 4, 7 and 5 and the skirt at 7, the slot
    // is 1.
    const int skirtMaterial = mesh.materialIndex(mesh.name + "_Skirt");
    int slot = -1;
    // The end check comes first so that a missing Costume mesh is never dereferenced; the slot
    // then stays -1 and ends in the error below.
    for (std::size_t p = 0; costumeMesh != mesh.meshes.end() && p < costumeMesh->primitives.size();
         ++p) {
        if (costumeMesh->primitives[p].material == skirtMaterial) {
            slot = static_cast<int>(p);
        }
    }
    if (slot < 0) {
        return Error{mesh.name + "#Costume has no skirt"};
    }
    Json colours = Json::array();
    for (const char* material : {"_Skirt", "_Skirt2", "_Skirt3"}) {
        // The alternatives share renderer and slot and differ only in the material put there.
        colours.push_back(
            {{"m_material", Json::array({{{"m_material", asset(look.name + material)},
                                          {"m_renderer", ref(costume->second.component)},
                                          {"m_materialNum", slot}}})}});
    }
    // This place is already in engine space, so it is not mirrored like the ornament's.
    holder["children"].push_back(spot(make, boneId("Pelvis"), "PartsSwitchGuideSkirt",
                                      Vec3{0.1f, 0.8f, 0.2f}, std::move(colours), markers));

    // Has to follow the last spot call, since a marker added later would be absent from the group.
    Json guides = Json::array();
    for (int id : markers) {
        guides.push_back(ref(id));
    }
    holder["components"].push_back(
        make.component("CsModelPartsSwitchGuideManager", {{"m_guideGroup", guides}}));
    addModePanel(make, uiParent,
                 {"PartsSwitchParent", "PanelPartsSwitch", kModePanelPlace, "パーツ切替", "", ""});
    return {};
}

}  // namespace pel::figures
