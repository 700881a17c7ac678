/*
 * Builds a figure template's pose controls as JSON objects and components, and the small sphere
 * model that draws their handles. addPoseRig drives one RigBuilder: addBody, addFingers, addHair
 * and addSkirt put handles under a group's head, while the solvers that reach for them wait in
 * mSolvers until they go onto the figure's root. Objects refer to one another by the id found in
 * their JSON, so a subtree can be moved into its parent once that id has been read. Handles,
 * equipment marks and panel buttons share the mesh and material that guideMarkerModel defines.
 */
#include "tools/figures/rig.h"

#include <array>
#include <cstddef>

#include "tools/figures/field.h"

namespace pel::figures {
namespace {

using Json = RigJson;

// eIKGUIDE_CATEGORY and CsItemEquipPartsFlg values the rig uses.
enum Category { kBody = 2, kHair = 3, kFinger = 5, kClothes = 6 };
// These numbers are written out as "mCategory" of the equipment marks. There is one value for both
// hands, so two marks carry 7.
enum EquipPart { kPartHead = 0, kPartNeck = 3, kPartHand = 7, kPartWaist = 10, kPartFoot = 14 };

// Smaller than the hit radius below: a handle shows as a ball 4 cm across but is hit within 7 cm.
constexpr float kMarkerRadius = 0.02f;
constexpr float kHandleHitRadius = 0.035f;
// A fitting point is hit within 7 cm across.
constexpr float kEquipHitRadius = 0.035f;
// Bend goals sit this far off the joint: elbows bend back, knees forward (the figure faces +z).
constexpr float kBendGoalOffset = 0.3f;
constexpr float kLookAhead = 0.4f;

Json vec(Vec3 v) {
    return Json::array({v.x, v.y, v.z});
}
// A braced list of pairs that start with a string becomes a JSON object, here {"ref": 12} for id
// 12. Where a list is meant, the code spells out Json::array so that it can't be read as an
// object.
Json ref(int id) {
    return Json{{"ref", id}};
}
// A name may carry a part after "#": "IKGuideMarker#Marker" is the mesh "Marker" of the marker's
// model.
Json asset(const std::string& name) {
    return Json{{"asset", name}};
}
// Call this before the object is moved into its parent: a moved-from JSON value is null and has no
// "id" to read.
int idOf(const Json& o) {
    return o["id"].get<int>();
}

// Makes handles and solvers for one skeleton. It holds references to the maker, the skeleton and
// the ids, so these must outlive it; ids[i] must belong to skeleton.bones[i], because a bone's
// index is used for both.
class RigBuilder {
public:
    RigBuilder(const TemplateMaker& make, const Skeleton& skeleton, const std::vector<int>& ids)
        : mMake(make), mSkeleton(skeleton), mIds(ids) {}

    // The other lookups use the found index unchecked, so a bone that a skeleton may lack has to
    // be asked for here first, as addHair does.
    bool has(const std::string& bone) const { return mSkeleton.find(bone) >= 0; }
    Json bone(const std::string& name) const {
        return ref(mIds[static_cast<std::size_t>(mSkeleton.find(name))]);
    }
    // The bone's rest place in the figure root's space (the model carries no offsets).
    Vec3 rest(const std::string& name) const { return engineSpace(of(name).head); }
    // Where the bone ends at rest, in the same space.
    Vec3 tail(const std::string& name) const { return engineSpace(of(name).tail); }

    // A handle on `boneName` (moved by `offset` in the root's axes): named "IKGuide" so its
    // group finds it, facing the camera, hit by the centre ray.
    int handle(Json& head, const std::string& boneName, Vec3 offset = Vec3{0}) {
        // The handle starts at the bone's rest place plus the offset, and CsIKGuideBone below is
        // given the same bone and offset. The two must agree, or the handle's starting place and
        // the component's data would describe different points.
        Json h = mMake.object("IKGuide", rest(boneName) + offset);
        h["components"].push_back(mMake.component(
            "MeshRenderer", {{"mesh", asset(std::string(kGuideMarker) + "#Marker")},
                             {"materials", Json::array({asset(kGuideMarkerMaterial)})}}));
        h["components"].push_back(
            mMake.component("SphereCollider", {{"radius", kHandleHitRadius}}));
        h["components"].push_back(mMake.component("CsIKGuideLookAtCamera", Json::object()));
        h["components"].push_back(
            mMake.component("CsIKGuideBone", {{"Bone", bone(boneName)}, {"Offset", vec(offset)}}));
        const int id = idOf(h);
        head["children"].push_back(std::move(h));
        return id;
    }

    // Solvers are only collected here, since they belong on the figure's root and not on the
    // handles. addPoseRig attaches them in the order they were made: body, fingers, hair, skirt.
    void solver(const std::string& type, Json fields) {
        mSolvers.push_back(mMake.component(type, std::move(fields)));
    }

    // A chain of `bones` whose tip reaches for a handle on the last bone.
    void chain(Json& head, const std::vector<std::string>& bones, int iterations) {
        // The list must not be empty, as its last bone gets the handle. For the spine that is
        // "Neck": one handle there is the target for all four bones.
        Json list = Json::array();
        for (const std::string& b : bones) {
            list.push_back(bone(b));
        }
        const int target = handle(head, bones.back());
        solver("ChainSolver",
               {{"bones", list}, {"target", ref(target)}, {"iterations", iterations}});
    }

    // A guide group under IKGuideAll: its holder and its one head.
    struct Group {
        // Both objects stay apart while handles are added to the head. addPoseRig joins them
        // afterwards, with the head as the holder's child.
        Json holder;
        Json head;
        int category;
    };
    // For "Body" this makes "IKGuideGroupBody" and "IKGuideHeadBody", both at zero, so the handles
    // below them keep positions in the figure root's space.
    Group group(const std::string& name, int category) {
        return {mMake.object("IKGuideGroup" + name, Vec3{0}),
                mMake.object("IKGuideHead" + name, Vec3{0}), category};
    }

    const Bone& of(const std::string& name) const {
        return mSkeleton.bones[static_cast<std::size_t>(mSkeleton.find(name))];
    }

    const TemplateMaker& mMake;
    const Skeleton& mSkeleton;
    const std::vector<int>& mIds;
    std::vector<Json> mSolvers;
};

// Each limb needs two handles: one that the hand or foot reaches for and one that sets where the
// joint bends. A joint's place is the rest place of the bone below it, so the elbow's handle is
// made on the forearm and the knee's on the calf. The bones named here are not optional.
void addBody(RigBuilder& rig, Json& head) {
    for (const std::string side : {"Left", "Right"}) {
        const int hand = rig.handle(head, side + "Hand");
        // Behind the elbow: a forearm that starts at z = 0.02 gets its bend handle at z = -0.28.
        const int elbow = rig.handle(head, side + "Forearm", {0, 0, -kBendGoalOffset});
        rig.solver("LimbSolver", {{"upperBone", rig.bone(side + "UpperArm")},
                                  {"middleBone", rig.bone(side + "Forearm")},
                                  {"endBone", rig.bone(side + "Hand")},
                                  {"target", ref(hand)},
                                  {"bendGoal", ref(elbow)}});
        const int foot = rig.handle(head, side + "Foot");
        const int knee = rig.handle(head, side + "Calf", {0, 0, kBendGoalOffset});
        rig.solver("LimbSolver", {{"upperBone", rig.bone(side + "Thigh")},
                                  {"middleBone", rig.bone(side + "Calf")},
                                  {"endBone", rig.bone(side + "Foot")},
                                  {"target", ref(foot)},
                                  {"bendGoal", ref(knee)}});
    }
    rig.chain(head, {"Spine1", "Spine2", "Spine3", "Neck"}, 10);
    // The target floats 40 cm in front of the head bone and 8 cm above its start, so at rest the
    // figure looks ahead. On the bone itself it would give the solver no direction to look in.
    const int look = rig.handle(head, "Head", {0, 0.08f, kLookAhead});
    rig.solver("LookAtSolver", {{"target", ref(look)},
                                {"head", rig.bone("Head")},
                                {"eyes", Json::array({rig.bone("LeftEye"), rig.bone("RightEye")})},
                                {"clampAngle", 70}});
}

// Makes ten chains, one per finger, each with its handle on the third bone, for instance
// "LeftHandIndex3".
void addFingers(RigBuilder& rig, Json& head) {
    for (const std::string side : {"Left", "Right"}) {
        for (const char* finger : {"Thumb", "Index", "Middle", "Ring", "Little"}) {
            const std::string base = side + "Hand" + finger;
            rig.chain(head, {base + "1", base + "2", base + "3"}, 6);
        }
    }
}

void addHair(RigBuilder& rig, Json& head) {
    for (const char* strand : {"HairBack", "HairTailL", "HairTailR"}) {
        const std::string base = strand;
        // Only the strand's first bone is tested, so a skeleton that has "HairTailL1" must also
        // have "HairTailL2" and "HairTailL3". A figure with none of the strands still gets the
        // hair group, with no handles in it.
        if (rig.has(base + "1")) {
            rig.chain(head, {base + "1", base + "2", base + "3"}, 8);
        }
    }
}

// Unlike the hair, the panels are not tested for: the skeleton must have two bones for each of the
// four, "SkirtFront1" to "SkirtRight2".
void addSkirt(RigBuilder& rig, Json& head) {
    for (const char* panel : {"Front", "Back", "Left", "Right"}) {
        const std::string base = std::string("Skirt") + panel;
        rig.chain(head, {base + "1", base + "2"}, 6);
    }
}

// Per part: a holder hung on the bone at creation (CsAwakeSetParent), the mark where an item of
// that part sits (a head item on top of the head, others at the bone), and under the mark the
// small collider the centre ray fits an item by.
void addEquipGuides(RigBuilder& rig, Json& holder) {
    // The extra pair of braces is for the plain array inside std::array. The hand part is listed
    // twice, once per side, while the foot part has its one mark on the left foot.
    const std::array<std::pair<int, const char*>, 6> marks{{{kPartHead, "Head"},
                                                            {kPartNeck, "Neck"},
                                                            {kPartHand, "LeftHand"},
                                                            {kPartHand, "RightHand"},
                                                            {kPartWaist, "Pelvis"},
                                                            {kPartFoot, "LeftFoot"}}};
    Json entries = Json::array();
    for (const auto& [part, boneName] : marks) {
        const std::string name = boneName;
        Json parent = rig.mMake.object("EquipGuideParent" + name, Vec3{0});
        parent["components"].push_back(
            rig.mMake.component("CsAwakeSetParent", {{"ParentBoneObj", rig.bone(name)}}));
        // A bone's rest place is where it starts, which for the head is its lower end; the tail
        // gives the top, where a hat sits.
        const Vec3 at = part == kPartHead ? rig.tail(name) : rig.rest(name);
        Json mark = rig.mMake.object("EquipGuide" + name, at);
        mark["active"] = false;
        mark["components"].push_back(rig.mMake.component(
            "MeshRenderer", {{"mesh", asset(std::string(kGuideMarker) + "#Marker")},
                             {"materials", Json::array({asset(kGuideMarkerMaterial)})}}));
        // The collider sits at zero under the mark, so it is centred on the fitting point and goes
        // wherever the mark goes.
        Json collider = rig.mMake.object("EquipCollider", Vec3{0});
        collider["components"].push_back(
            rig.mMake.component("SphereCollider", {{"radius", kEquipHitRadius}}));
        mark["children"].push_back(std::move(collider));
        // The mark's id has to be read before the next line moves the mark away. The nesting is
        // built from the inside out for the same reason: collider into mark, mark into parent,
        // parent into holder.
        entries.push_back(Json{{"mObj", ref(idOf(mark))}, {"mCategory", part}});
        parent["children"].push_back(std::move(mark));
        holder["children"].push_back(std::move(parent));
    }
    holder["components"].push_back(
        rig.mMake.component("CsEquipGuideManager", {{"GuideGroup", entries}}));
}

}  // namespace

void addPoseRig(const TemplateMaker& make, const Skeleton& skeleton,
                const std::vector<int>& boneIds, const RigTarget& target) {
    RigBuilder rig(make, skeleton, boneIds);
    std::vector<RigBuilder::Group> groups;
    // The head is passed on as groups.back().head straight after each push_back and is not kept,
    // because the next push_back may reallocate the vector and leave an older reference dangling.
    groups.push_back(rig.group("Body", kBody));
    addBody(rig, groups.back().head);
    groups.push_back(rig.group("Finger", kFinger));
    addFingers(rig, groups.back().head);
    groups.push_back(rig.group("Hair", kHair));
    addHair(rig, groups.back().head);
    groups.push_back(rig.group("Clothes", kClothes));
    addSkirt(rig, groups.back().head);

    Json entries = Json::array();
    // Within each round the components and the entry are made first, as they need the ids of head
    // and holder; only then is the head moved into the holder and the holder into the tree. After
    // the loop the groups hold empty shells.
    for (RigBuilder::Group& g : groups) {
        g.head["components"].push_back(make.component("CsIKGuideFind", Json::object()));
        g.holder["components"].push_back(
            make.component("CsIKGuideParentControlManager",
                           {{"GuideGroupHead", Json::array({ref(idOf(g.head))})}}));
        entries.push_back(Json{{"mObj", ref(idOf(g.holder))}, {"mCategory", g.category}});
        g.holder["children"].push_back(std::move(g.head));
        target.ikGuideAll["children"].push_back(std::move(g.holder));
    }
    // The group-change panel above the head, with its next and previous buttons.
    const int panel = addModePanel(make, target.uiParent,
                                   {"IKGroupChangeParent", "PanelIKGroupChange", kModePanelPlace,
                                    "", "BtnIKGroupChangeMarkNext", "BtnIKGroupChangeMarkPrev"});
    // This manager gets the holders of the four groups by category, and the panel's holder, not
    // its template, since that is the id addModePanel returns.
    target.ikGuideManager["components"].push_back(make.component(
        "CsIKGuideControlManager", {{"GuideGroup", entries}, {"IKGroupChangeParent", ref(panel)}}));
    addEquipGuides(rig, target.equipGuideManager);

    // This has to come after the last add function that makes a solver, or that solver would be
    // left out of the template.
    for (Json& s : rig.mSolvers) {
        target.root["components"].push_back(std::move(s));
    }
    target.root["components"].push_back(make.component("CsPoseFileQuery", Json::object()));
    target.root["components"].push_back(
        make.component("CsItemAllTransformUndoRedo", Json::object()));
}

// Adds two siblings to uiParent: the hidden template (canvas, text and perhaps buttons) and the
// holder whose CsModelUIManager refers to that template by id.
int addModePanel(const TemplateMaker& make, Json& uiParent, const ModePanel& layout) {
    // The panel turns its template half round, which makes it face the figure's front (+z).
    Json parent = make.object(layout.holder, layout.at);
    Json panel = make.object(layout.panelTemplate, Vec3{0});
    panel["active"] = false;
    Json canvas = make.object("Canvas", Vec3{0});
    // The canvas is laid out in units of a millimetre: 280 by 70 at this scale is 28 by 7 cm in
    // the scene, and the font size of 44 comes to 4.4 cm.
    canvas["scale"] = vec(Vec3{0.001f});
    canvas["components"].push_back(
        make.component("RectTransform", {{"sizeDelta", Json::array({280, 70})}}));
    canvas["components"].push_back(make.component("Canvas", {{"renderMode", 1}}));
    Json text = make.object("Text", Vec3{0});
    // Anchors at opposite corners with no size of its own stretch the text over the whole canvas,
    // so a change of the canvas size needs no change here.
    text["components"].push_back(
        make.component("RectTransform", {{"anchorMin", Json::array({0, 0})},
                                         {"anchorMax", Json::array({1, 1})},
                                         {"sizeDelta", Json::array({0, 0})}}));
    Json textFields{
        {"fontSize", 44}, {"alignment", 4}, {"color", Json::array({0.15, 0.15, 0.2, 1})}};
    // With an empty label the "text" field is left out altogether instead of being written as an
    // empty string.
    if (!layout.label.empty()) {
        textFields["text"] = layout.label;
    }
    text["components"].push_back(make.component("Text", std::move(textFields)));
    canvas["children"].push_back(std::move(text));
    panel["children"].push_back(std::move(canvas));
    // The next button's name decides for both: when it is set, a previous button is made too, so a
    // layout names both or neither. At 0.2 to either side they stand clear of the canvas, which
    // ends at 0.14.
    if (!layout.nextButton.empty()) {
        for (const auto& [name, x] :
             {std::pair{layout.nextButton, 0.2f}, std::pair{layout.prevButton, -0.2f}}) {
            Json button = make.object(name, {x, 0, 0});
            button["scale"] = vec(Vec3{1.6f});
            button["components"].push_back(make.component(
                "MeshRenderer", {{"mesh", asset(std::string(kGuideMarker) + "#Marker")},
                                 {"materials", Json::array({asset(kGuideMarkerMaterial)})}}));
            button["components"].push_back(
                make.component("BoxCollider", {{"size", vec(Vec3{0.05f})}}));
            panel["children"].push_back(std::move(button));
        }
    }
    // Both ids are read before the objects move into uiParent; the template's is needed by the
    // holder and the holder's is the return value.
    const int panelId = idOf(panel);
    parent["components"].push_back(
        make.component("CsModelUIManager", {{"PanelTemplate", ref(panelId)}}));
    const int parentId = idOf(parent);
    // The template stays beside the panel, hidden; the panel shows its own instance.
    uiParent["children"].push_back(std::move(panel));
    uiParent["children"].push_back(std::move(parent));
    return parentId;
}

ModelData guideMarkerModel() {
    ModelData model;
    model.name = kGuideMarker;
    const float r = kMarkerRadius;
    const Field ball = [r](Vec3 p) { return sdSphere(p, Vec3{0}, r); };
    // The sampled box must be larger than the ball, or the surface would be cut open at its sides.
    // With r = 0.02 it reaches 0.03 each way, two grid steps of 0.005 beyond the ball.
    const Surface s = polygonise(ball, Vec3{-1.5f * r}, Vec3{1.5f * r}, r / 4);
    MeshData mesh;
    mesh.name = "Marker";
    mesh.positions = s.positions;
    mesh.normals = s.normals;
    // The marker has no texture, but the UV list still gets one entry per vertex, to match the
    // positions.
    mesh.uvs.assign(s.positions.size(), Vec2{0});
    // The 0 is the index of the material added below, the model's only one.
    mesh.primitives.push_back({s.indices, 0});
    model.meshes.push_back(std::move(mesh));
    MaterialDef m;
    m.name = kGuideMarkerMaterial;
    m.color = {1.0f, 0.55f, 0.1f, 1};
    m.unlit = true;
    model.materials.push_back(m);
    return model;
}

}  // namespace pel::figures
