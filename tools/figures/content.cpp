#include "tools/figures/content.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#include "engine/storage/file_io.h"
#include "tools/figures/face_parts.h"
#include "tools/figures/figure.h"
#include "tools/figures/gltf_writer.h"
#include "tools/figures/light_box.h"
#include "tools/figures/marks.h"
#include "tools/figures/props.h"
#include "tools/figures/rig.h"
#include "tools/figures/voice.h"

namespace pel::figures {
namespace {

using Json = nlohmann::ordered_json;

// The layer the app names "LayerMaskModel": colliders of item models.
constexpr int kItemModelLayer = 8;
// The engine's layer that rays pass through.
constexpr int kIgnoreRaycastLayer = 2;

// eMODEL_TYPE values the content uses.
enum ModelType {
    kFigure = 1,
    kOrnament = 2,
    kEquipment = 3,
    kSeal = 4,
    kCameraSS = 7,
    kWireNet = 9,
    kFigureBox = 11,
    kItemBox = 20
};
constexpr int kSize7 = 2;

Json vec(Vec3 v) {
    return Json::array({v.x, v.y, v.z});
}
Json colour(Vec4 c) {
    return Json::array({c.r, c.g, c.b, c.a});
}
Json asset(const std::string& name) {
    return Json{{"asset", name}};
}
Json ref(int id) {
    return Json{{"ref", id}};
}

// Builds one template tree, numbering objects and components.
class Tree {
public:
    int nextId() { return mNext++; }
    Json object(const std::string& name, Vec3 position = Vec3{0}) {
        Json o{{"name", name}, {"id", nextId()}};
        if (position != Vec3{0}) {
            o["position"] = vec(position);
        }
        o["components"] = Json::array();
        o["children"] = Json::array();
        return o;
    }
    Json component(const std::string& type, Json fields) {
        return Json{{"type", type}, {"id", nextId()}, {"fields", std::move(fields)}};
    }

private:
    int mNext = 1;
};

Json templateFile(Json root) {
    return Json{{"format", "pelmoras-objects"}, {"version", 1}, {"objects", Json::array({root})}};
}

std::vector<std::uint8_t> bytesOf(const Json& json) {
    const std::string text = json.dump(1) + "\n";
    return {text.begin(), text.end()};
}

// The material asset of a model's material.
BundleFile materialFile(const MaterialDef& m) {
    Json j{{"shader", m.blend ? "Unlit/Transparent" : m.unlit ? "Unlit" : "Toon"}};
    j["colors"] = Json{{"_Color", colour(m.color)}};
    if (!m.unlit) {
        j["colors"]["_ShadeColor"] = colour(m.shade);
        j["floats"] = Json{{"_BaseColor_Step", 0.45}, {"_BaseShade_Feather", 0.05}};
    }
    if (!m.texture.empty()) {
        j["textures"] = Json{{"_MainTex", m.texture}};
    }
    return {m.name, "material", m.name + ".json", bytesOf(j)};
}

BundleFile imageFile(const ImageData& image) {
    return {image.name, "image", image.name + ".png", image.png};
}

// The model's glb, images and materials as bundle files.
Result<void> addModel(std::vector<BundleFile>& files, const ModelData& model, bool withMesh) {
    if (withMesh) {
        auto glb = writeGlb(model);
        if (!glb) {
            return glb.error();
        }
        files.push_back({model.name, "mesh", model.name + ".glb", std::move(glb.value())});
    }
    for (const ImageData& image : model.images) {
        files.push_back(imageFile(image));
    }
    for (const MaterialDef& m : model.materials) {
        files.push_back(materialFile(m));
    }
    return {};
}

// Held 0.1 m in front of the camera, an item looks held when its longest side is about 3.5 cm;
// in the item box it stands about 9 cm tall.
constexpr float kHeldSide = 0.035f;
constexpr float kInItemBoxSide = 0.09f;

Json itemInfo(int type, float sizeBase, float myBox, float hold) {
    return Json{{"ModelType", type},
                {"DefaultSizeType", kSize7},
                {"SizeBase", sizeBase},
                {"SizeMyBox", myBox},
                {"SizePlayerHold", hold}};
}

// Renderers of an unskinned model: one object per mesh under `parent`, each primitive's
// material from `materials` (the model's own unless another variant's are given).
void addMeshObjects(Tree& tree, Json& parent, const ModelData& mesh, const ModelData& look) {
    for (const MeshData& m : mesh.meshes) {
        Json o = tree.object(m.name, engineSpace(m.offset));
        Json materials = Json::array();
        for (const Primitive& p : m.primitives) {
            materials.push_back(asset(look.materials[static_cast<std::size_t>(p.material)].name));
        }
        o["components"].push_back(tree.component(
            "MeshRenderer", {{"mesh", asset(mesh.name + "#" + m.name)}, {"materials", materials}}));
        parent["children"].push_back(std::move(o));
    }
}

// A collider object on the item-model layer.
Json colliderObject(Tree& tree, const std::string& name, Vec3 centre, Vec3 size) {
    Json o = tree.object(name);
    o["layer"] = kItemModelLayer;
    o["components"].push_back(
        tree.component("BoxCollider", {{"center", vec(centre)}, {"size", vec(size)}}));
    return o;
}

// The model's bounds in the engine's space.
void modelBounds(const ModelData& model, Vec3& lo, Vec3& hi) {
    lo = Vec3(1e9f);
    hi = Vec3(-1e9f);
    for (const MeshData& m : model.meshes) {
        for (const Vec3& p : m.positions) {
            lo = glm::min(lo, engineSpace(p + m.offset));
            hi = glm::max(hi, engineSpace(p + m.offset));
        }
    }
}

// ---- figures ----

struct FigureBoxRecipe {
    std::string bundle;
    std::string box;                // box model name
    Vec4 print;                     // the box's colour
    std::vector<FigureLook> looks;  // the variants
    std::vector<int> meshOf;        // per variant: the variant whose glb it draws
    FigureVoiceRecipe voice;        // every variant speaks with it
};

// The voices of the figure's facial types: per type a voice manager "VoiceManagerNN" under the
// voice group, with the lip-sync player (the voice sounds from the head), the mouth driver on
// the type's face, copying through its mouth mark, and the voice sets of the recipe (the
// bundle's clips and message texts, buildVoiceFiles); the group asks the facial guide holder
// which type is shown.
void addVoiceManagers(Tree& tree, Json& group, const FigureVoiceRecipe& recipe, int headBone,
                      const std::vector<FacialTypeParts>& types, int facialHolder) {
    const auto& c = recipe.centres;
    Json managers = Json::array();
    for (std::size_t t = 0; t < types.size(); ++t) {
        Json manager =
            tree.object("VoiceManager" + std::string(t < 10 ? "0" : "") + std::to_string(t));
        manager["components"].push_back(
            tree.component("PomuchanLipSync", {{"playingPosition", ref(headBone)},
                                               {"aCenterF1", c[0].x},
                                               {"aCenterF2", c[0].y},
                                               {"iCenterF1", c[1].x},
                                               {"iCenterF2", c[1].y},
                                               {"uCenterF1", c[2].x},
                                               {"uCenterF2", c[2].y},
                                               {"eCenterF1", c[3].x},
                                               {"eCenterF2", c[3].y},
                                               {"oCenterF1", c[4].x},
                                               {"oCenterF2", c[4].y},
                                               {"normalizedVolume", recipe.normalizedVolume}}));
        manager["components"].push_back(tree.component(
            "PomuchanMouseMorph", {{"skinnedMeshRenderer_", ref(types[t].face)},
                                   {"FaicialBlendShapeControl", ref(types[t].mouth)}}));
        // The sets the voice manager loads for the signed-in account.
        Json sets = Json::array();
        for (const VoiceSetRecipe& set : recipe.sets) {
            Json clips = Json::array();
            for (std::size_t line = 0; line < set.lines.size(); ++line) {
                clips.push_back(asset(voiceClipName(recipe, set, line)));
            }
            sets.push_back({{"GroupID", set.groupId},
                            {"PermissionType", set.permissionType},
                            {"csvFile", asset(voiceTextName(recipe, set))},
                            {"AudioClipBuff", std::move(clips)}});
        }
        manager["components"].push_back(tree.component(
            "CsVoiceManager", {{"VoiceData", sets}, {"FacialBSContol", ref(types[t].mouth)}}));
        managers.push_back(ref(manager["id"].get<int>()));
        group["children"].push_back(std::move(manager));
    }
    group["components"].push_back(tree.component(
        "CsVoiceManagerGroup",
        {{"FacialGuideManager", ref(facialHolder)}, {"VoiceManagerObj", std::move(managers)}}));
}

Result<Json> figureTemplate(const ModelData& mesh, const ModelData& look,
                            const FigureVoiceRecipe& voice) {
    Tree tree;
    const TemplateMaker make{
        [&](const std::string& name, Vec3 at) { return tree.object(name, at); },
        [&](const std::string& type, Json fields) {
            return tree.component(type, std::move(fields));
        }};
    Json root = tree.object(look.name);
    root["tag"] = "ModelRoot";
    Json hold = tree.object("PlayerHoldPos", {0, 0.8f, 0});
    Json figure = tree.object("Figure");
    Json model = tree.object("Model");
    const Skeleton& sk = mesh.skeleton;
    std::vector<int> boneIds;
    std::vector<Json> bones;
    for (const Bone& bone : sk.bones) {
        const Vec3 local =
            bone.head -
            (bone.parent >= 0 ? sk.bones[static_cast<std::size_t>(bone.parent)].head : Vec3{0});
        bones.push_back(tree.object(bone.name, engineSpace(local)));
        boneIds.push_back(bones.back()["id"].get<int>());
    }
    Json boneRefs = Json::array();
    for (int id : boneIds) {
        boneRefs.push_back(ref(id));
    }
    model["components"].push_back(tree.component(
        "Animator",
        {{"clips", Json::array({asset(mesh.name + "#Stand"), asset(mesh.name + "#Idle")})},
         {"defaultState", "Stand"}}));
    TemplateRenderers renderers;
    for (const MeshData& m : mesh.meshes) {
        Json o = tree.object(m.name);
        // The second facial type's face shows only once it is chosen.
        if (m.name.rfind("FaceB", 0) == 0) {
            o["active"] = false;
        }
        Json materials = Json::array();
        for (const Primitive& p : m.primitives) {
            materials.push_back(asset(look.materials[static_cast<std::size_t>(p.material)].name));
        }
        Json fields{{"mesh", asset(mesh.name + "#" + m.name)},
                    {"materials", materials},
                    {"bones", boneRefs},
                    {"rootBone", ref(boneIds.front())},
                    {"blendShapeWeights", Json(std::vector<float>(m.morphs.size(), 0.0f))}};
        Json renderer = tree.component("SkinnedMeshRenderer", std::move(fields));
        renderers[m.name] = {o["id"].get<int>(), renderer["id"].get<int>()};
        o["components"].push_back(std::move(renderer));
        model["children"].push_back(std::move(o));
    }
    // The bone tree, children attached bottom up so each bone's object is complete.
    for (std::size_t i = sk.bones.size(); i-- > 0;) {
        const int parent = sk.bones[i].parent;
        if (parent >= 0) {
            auto& children = bones[static_cast<std::size_t>(parent)]["children"];
            children.insert(children.begin(), std::move(bones[i]));
        }
    }
    model["children"].push_back(std::move(bones.front()));
    const int modelId = figure["id"].get<int>();
    figure["children"].push_back(std::move(model));

    Json colliders = tree.object("ModelColliderManager");
    Json body = tree.object("ColliderBody");
    body["layer"] = kItemModelLayer;
    body["components"].push_back(tree.component(
        "CapsuleCollider",
        {{"center", vec({0, 0.78f, 0})}, {"radius", 0.24f}, {"height", 1.56f}, {"direction", 1}}));
    Json headCollider = tree.object("ColliderHead");
    headCollider["layer"] = kItemModelLayer;
    headCollider["components"].push_back(
        tree.component("SphereCollider", {{"center", vec({0, 1.41f, 0})}, {"radius", 0.14f}}));
    const Json colliderRefs =
        Json::array({ref(body["id"].get<int>()), ref(headCollider["id"].get<int>())});
    colliders["components"].push_back(
        tree.component("CsModelColliderManager", {{"ParentCollider", colliderRefs}}));
    colliders["children"].push_back(std::move(body));
    colliders["children"].push_back(std::move(headCollider));
    const int collidersId = colliders["id"].get<int>();

    Json keyFields{{"ObjModel", ref(modelId)}, {"ObjModelColliderManager", ref(collidersId)}};
    std::vector<Json> holders;
    for (const auto& [field, name] : std::vector<std::pair<std::string, std::string>>{
             {"ObjVoiceManagerGroup", "VoiceManagerGroup"},
             {"ObjFacialGuideManager", "FacialGuideManager"},
             {"ObjPartsSwitchGuideManager", "PartsSwitchGuideManager"},
             {"ObjEquipGuideManager", "EquipGuideManager"},
             {"ObjIKGuideManager", "IKGuideManager"},
             {"ObjIKGuideAll", "IKGuideAll"}}) {
        holders.push_back(tree.object(name));
        keyFields[field] = ref(holders.back()["id"].get<int>());
    }
    root["components"].push_back(
        // In its box the figure is the box's child: at 0.85 of the box's scale it fills it.
        tree.component("CsItemInfo", itemInfo(kFigure, 1.0f, 0.85f, kHeldSide / 1.6f)));
    root["components"].push_back(tree.component("CsModelKeyObject", keyFields));
    root["components"].push_back(tree.component("CsAutoDestroyMaterials", {{"IsRoot", true}}));
    // The bone record: the skeleton's bones by role, for the pose tools.
    const auto bone = [&](const std::string& name) {
        return ref(boneIds[static_cast<std::size_t>(sk.find(name))]);
    };
    Json setup{{"ModelRoot", ref(root["id"].get<int>())}, {"BoneRoot", bone("BoneRoot")}};
    for (const char* name : {"Pelvis", "Neck", "Head", "LeftEye", "RightEye"}) {
        setup[name] = bone(name);
    }
    for (const std::string side : {"Left", "Right"}) {
        for (const char* part :
             {"Thigh", "Calf", "Foot", "Toe", "Shoulder", "UpperArm", "Forearm", "Hand"}) {
            setup[side + part] = bone(side + part);
        }
        for (const char* finger : {"Thumb", "Index", "Middle", "Ring", "Little"}) {
            Json joints = Json::array();
            for (int k = 1; k <= 3; ++k) {
                joints.push_back(bone(side + "Hand" + finger + std::to_string(k)));
            }
            setup[side + "HandFinger" + finger] = joints;
        }
    }
    setup["Spine"] = Json::array({bone("Spine1"), bone("Spine2"), bone("Spine3")});
    setup["FIK_RootNodeSpine"] = bone("Spine1");
    setup["ModelColliderAll"] = ref(collidersId);
    setup["FacialGuideRoot"] = keyFields["ObjFacialGuideManager"];
    setup["EquipGuideAll"] = keyFields["ObjEquipGuideManager"];
    root["components"].push_back(tree.component("CsPelmorasBoneSetUp", setup));
    const int headBone = boneIds[static_cast<std::size_t>(sk.find("Head"))];
    Json uiParent = tree.object("UIParent");
    addPoseRig(make, sk, boneIds, {root, holders[4], holders[5], holders[3], uiParent});
    Result<std::vector<FacialTypeParts>> facialTypes =
        addFacialTypes(make, mesh, renderers, headBone, holders[1], uiParent);
    if (!facialTypes) {
        return facialTypes.error();
    }
    if (auto parts = addPartsSwitch(make, mesh, look, boneIds, renderers, holders[2], uiParent);
        !parts) {
        return parts.error();
    }
    addVoiceManagers(tree, holders[0], voice, headBone, *facialTypes, holders[1]["id"].get<int>());
    holders.push_back(std::move(uiParent));
    root["children"].push_back(std::move(hold));
    root["children"].push_back(std::move(figure));
    root["children"].push_back(std::move(colliders));
    // What colour volumes (a light box) tint the figure by: the whole body, on the layer rays
    // pass through, so it blocks neither the reticle nor the catch.
    Json receiver = tree.object("WorldColorReceiver");
    receiver["tag"] = "WorldColorReceive";
    receiver["layer"] = kIgnoreRaycastLayer;
    receiver["components"].push_back(tree.component(
        "BoxCollider", {{"center", vec({0, 0.8f, 0})}, {"size", vec({0.5f, 1.6f, 0.4f})}}));
    root["children"].push_back(std::move(receiver));
    for (Json& h : holders) {
        root["children"].push_back(std::move(h));
    }
    return templateFile(std::move(root));
}

Result<std::vector<BundleFile>> figureBoxBundle(const FigureBoxRecipe& recipe) {
    std::vector<BundleFile> files;
    std::vector<ModelData> models;
    for (const FigureLook& look : recipe.looks) {
        models.push_back(buildFigure(look));
    }
    auto voiceFiles = buildVoiceFiles(recipe.voice);
    if (!voiceFiles) {
        return Error{recipe.bundle + ": " + voiceFiles.error().message};
    }
    Json variants = Json::array();
    for (std::size_t v = 0; v < models.size(); ++v) {
        const ModelData& mesh = models[static_cast<std::size_t>(recipe.meshOf[v])];
        if (auto added = addModel(files, models[v], recipe.meshOf[v] == static_cast<int>(v));
            !added) {
            return added.error();
        }
        const std::string name = models[v].name + "_Template";
        Result<Json> made = figureTemplate(mesh, models[v], recipe.voice);
        if (!made) {
            return Error{recipe.bundle + ": " + name + ": " + made.error().message};
        }
        files.push_back({name, "template", name + ".json", bytesOf(*made)});
        variants.push_back(asset(name));
    }
    files.insert(files.end(), voiceFiles->begin(), voiceFiles->end());
    if (auto added = addModel(files, guideMarkerModel(), true); !added) {
        return added.error();
    }
    for (const MaterialDef& m : markMaterials()) {
        files.push_back(materialFile(m));
    }
    const ModelData boxModel = buildFigureBox(recipe.box, recipe.print, models.front());
    if (auto added = addModel(files, boxModel, true); !added) {
        return added.error();
    }
    Tree tree;
    Json root = tree.object("Model");
    root["tag"] = "ModelRoot";
    Json look = tree.object("Box");
    const std::string in = recipe.box + "_In", out = recipe.box + "_Out";
    Json renderer = tree.component(
        "MeshRenderer", {{"mesh", asset(recipe.box + "#Body")},
                         {"materials", Json::array({asset(in), asset(recipe.box + "_Window")})}});
    const int rendererId = renderer["id"].get<int>();
    look["components"].push_back(std::move(renderer));
    Json collider = colliderObject(tree, "BoxCollider", {0, 0.875f, 0}, {0.72f, 1.75f, 0.5f});
    collider["tag"] = "PelmoraBox";
    collider["children"].push_back(tree.object("FigureAppearPosA", {0, 0.05f, 0}));
    collider["children"].push_back(tree.object("FigureAppearPosB", {0, 0, 0.6f}));
    root["components"].push_back(tree.component(
        "CsItemInfo", itemInfo(kFigureBox, 1.0f, kInItemBoxSide / 1.75f, kHeldSide / 1.75f)));
    root["components"].push_back(tree.component("CsModelInfo", {{"ObjModelFigure", variants},
                                                                {"MeshModelBox", ref(rendererId)},
                                                                {"MatModelBoxIn", asset(in)},
                                                                {"MatModelBoxOut", asset(out)}}));
    root["children"].push_back(tree.object("PlayerHoldPos", {0, 0.9f, 0}));
    root["children"].push_back(std::move(look));
    root["children"].push_back(std::move(collider));
    files.push_back({"Model", "template", "Model.json", bytesOf(templateFile(std::move(root)))});
    return files;
}

// ---- other items ----

struct PropRecipe {
    std::string bundle;
    std::string templateName;  // also its root's name
    std::string name;          // the model
    PropKind kind;
    Vec4 tint;
    int type;
    std::vector<int> equipParts;  // CsItemEquipPartsFlg indices
};

Result<std::vector<BundleFile>> propBundle(const PropRecipe& recipe) {
    const std::string& templateName = recipe.templateName;
    std::vector<BundleFile> files;
    const ModelData model = buildProp(recipe.kind, recipe.name, recipe.tint);
    if (auto added = addModel(files, model, true); !added) {
        return added.error();
    }
    Vec3 lo, hi;
    modelBounds(model, lo, hi);
    Tree tree;
    Json root = tree.object(templateName);
    root["tag"] = "ModelRoot";
    const Vec3 extent = hi - lo;
    const float longest = std::max({extent.x, extent.y, extent.z, 0.01f});
    root["components"].push_back(tree.component(
        "CsItemInfo", itemInfo(recipe.type, 1.0f, std::min(kInItemBoxSide / longest, 1.0f),
                               kHeldSide / longest)));
    if (!recipe.equipParts.empty()) {
        std::array<bool, 17> flags{};
        for (int part : recipe.equipParts) {
            flags[static_cast<std::size_t>(part)] = true;
        }
        root["components"].push_back(tree.component("CsItemEquipPartsFlg", {{"mFlg", flags}}));
    }
    if (recipe.kind == PropKind::ItemBox) {
        // The scene lays the buttons just above the top, so the collider ends there: a ray from
        // above meets a button first.
        hi.y = kItemBoxTop;
    }
    root["children"].push_back(tree.object("PlayerHoldPos", {0, (lo.y + hi.y) * 0.5f, 0}));
    Json look = tree.object("Look");
    addMeshObjects(tree, look, model, model);
    if (recipe.kind == PropKind::LightBox) {
        addLightBoxParts({[&](const std::string& part, Vec3 at) { return tree.object(part, at); },
                          [&](const std::string& type, Json fields) {
                              return tree.component(type, std::move(fields));
                          }},
                         root, look);
    }
    root["children"].push_back(std::move(look));
    const Vec3 size = glm::max(hi - lo, Vec3(0.01f));
    if (recipe.kind == PropKind::OrnamentPlate) {
        Json plane =
            colliderObject(tree, "OrnamentPlane", {0, hi.y - 0.005f, 0}, {size.x, 0.01f, size.z});
        plane["children"].push_back(tree.object("OrnamentPlateBone", {0, hi.y, 0}));
        root["children"].push_back(std::move(plane));
        // The plate's top is a put target the reticle looks through; the body below it is
        // what a touch catches, so the stand can be taken out of the item box and carried.
        const float bodyTop = std::max(lo.y + 0.005f, hi.y - 0.01f);
        root["children"].push_back(colliderObject(tree, "Collider", {0, (lo.y + bodyTop) * 0.5f, 0},
                                                  {size.x, bodyTop - lo.y, size.z}));
    } else if (recipe.kind == PropKind::WireNet) {
        root["children"].push_back(
            colliderObject(tree, "WireNetPutCollider", (lo + hi) * 0.5f, size));
    } else if (recipe.kind == PropKind::DestroyBox) {
        root["children"].push_back(colliderObject(tree, "ItemDestroyBox", (lo + hi) * 0.5f, size));
    } else if (recipe.kind == PropKind::LightBox) {
        // Only the base catches: a figure inside is caught through the open case.
        const float baseTop = lo.y + 0.03f;
        root["children"].push_back(colliderObject(tree, "Collider", {0, (lo.y + baseTop) * 0.5f, 0},
                                                  {size.x, baseTop - lo.y, size.z}));
    } else {
        root["children"].push_back(colliderObject(tree, "Collider", (lo + hi) * 0.5f, size));
    }
    files.push_back(
        {templateName, "template", templateName + ".json", bytesOf(templateFile(std::move(root)))});
    return files;
}

Result<std::vector<BundleFile>> stickerBundle(const std::string& name, const std::string& shape,
                                              Vec4 c) {
    std::vector<BundleFile> files;
    const ModelData model = buildSticker(name, shape, c);
    if (auto added = addModel(files, model, true); !added) {
        return added.error();
    }
    Tree tree;
    Json root = tree.object("Model");
    root["tag"] = "ModelRoot";
    root["components"].push_back(tree.component("CsItemInfo", itemInfo(kSeal, 1.0f, 0.4f, 0.5f)));
    root["children"].push_back(tree.object("PlayerHoldPos"));
    Json look = tree.object("Look");
    addMeshObjects(tree, look, model, model);
    root["children"].push_back(std::move(look));
    root["children"].push_back(colliderObject(tree, "Collider", {0, 0, 0}, {0.08f, 0.08f, 0.005f}));
    files.push_back({"Model", "template", "Model.json", bytesOf(templateFile(std::move(root)))});
    return files;
}

// ---- voices ----
// Each figure has a free set, a set owned through its voice group (the demo account owns
// groups 1 to 3) and a hidden one. Lines are kana: espeak-ng reads no kanji.

FigureVoiceRecipe lumiVoice() {
    return {"Voice01",
            {"ja+f1", 60, 160},
            {Vec2{1042, 1461}, {352, 2471}, {354, 881}, {586, 2188}, {581, 1011}},
            0.0239,
            {{"Free",
              0,
              1,
              {"ルミです。よろしくね！", "きょうもいっしょにあそぼう。",
               "わあ、すてきなおへやだね。", "ポーズ、きまってる？", "ありがとう！うれしいな。"}},
             {"Special",
              1,
              0,
              {"とくべつなことばをおしえてあげる。", "いつもそばにいてくれるね。",
               "えがおがいちばんだよ。", "また、あしたもあおうね。"}},
             {"Secret",
              1,
              2,
              {"ひみつのこえだよ。", "みつけちゃだめだよ。", "ないしょにしてね。",
               "おやすみなさい。"}}}};
}

FigureVoiceRecipe soraVoice() {
    return {"Voice02",
            {"ja+f2", 65, 160},
            {Vec2{935, 1410}, {350, 2597}, {352, 823}, {566, 2252}, {475, 821}},
            0.0201,
            {{"Free",
              0,
              1,
              {"ソラだよ！よろしくね。", "そらをとんでみたいな。", "あおいいろがすきなの。",
               "ねえねえ、こっちをみて！"}},
             {"Special",
              2,
              0,
              {"きみだけにうたってあげる。", "いっしょにいると、たのしいね。",
               "あめのひも、わるくないよ。", "ありがとう、だいすき！"}},
             {"Secret",
              2,
              2,
              {"ひみつのそらのうた。", "まだ、きかないでね。", "そっとしておいてね。",
               "またね、おやすみ。"}}}};
}

FigureVoiceRecipe kaedeVoice() {
    return {"Voice03",
            {"ja+f2", 35, 160},
            {Vec2{927, 1401}, {341, 2535}, {356, 789}, {495, 2243}, {480, 926}},
            0.0152,
            {{"Free",
              0,
              1,
              {"カエデともうします。", "おちゃをいれましょうか。", "あきのいろがすきです。",
               "ゆっくりしていってください。"}},
             {"Special",
              3,
              0,
              {"いつもおせわになっております。", "おはなしができて、うれしいです。",
               "きょうのつきも、きれいですね。", "どうぞ、よろしくおねがいします。"}},
             {"Secret",
              3,
              2,
              {"これからのことも、ないしょです。", "ひみつのことばです。", "おしえられません。",
               "ごきげんよう。"}}}};
}

// The three characters, each in their box's variants.
std::vector<FigureBoxRecipe> figureBoxes() {
    const FigureLook lumi{
        .hair = HairStyle::Ponytail,
        .hairColor = {0.42f, 0.26f, 0.16f, 1},
        .eyeColor = {0.2f, 0.45f, 0.85f, 1},
        .skirtAlternatives = {Vec4{0.95f, 0.55f, 0.65f, 1}, Vec4{0.22f, 0.22f, 0.27f, 1}},
    };
    FigureLook lumiA = lumi, lumiB = lumi, lumiC = lumi;
    lumiA.name = "Figure01A";
    lumiB.name = "Figure01B";
    lumiB.puffSleeves = false;
    lumiB.skirtHem = 0.68f;
    lumiB.skirtFlare = 0.22f;
    lumiB.top = {0.3f, 0.3f, 0.45f, 1};
    lumiB.skirt = {0.85f, 0.85f, 0.9f, 1};
    lumiB.accent = {1.0f, 0.8f, 0.3f, 1};
    lumiC.name = "Figure01C";
    lumiC.skirt = {0.85f, 0.35f, 0.5f, 1};
    lumiC.accent = {0.3f, 0.3f, 0.6f, 1};
    lumiC.legwear = {0.95f, 0.95f, 0.95f, 1};

    const FigureLook sora{
        .hair = HairStyle::TwinTails,
        .hairColor = {0.35f, 0.7f, 0.82f, 1},
        .eyeColor = {0.15f, 0.6f, 0.55f, 1},
        .top = {0.2f, 0.25f, 0.35f, 1},
        .skirt = {0.25f, 0.3f, 0.4f, 1},
        .accent = {0.95f, 0.3f, 0.5f, 1},
        .legwear = {0.12f, 0.12f, 0.15f, 1},
        .shoes = {0.1f, 0.1f, 0.12f, 1},
        .puffSleeves = false,
        .skirtHem = 0.7f,
        .skirtFlare = 0.23f,
        .skirtAlternatives = {Vec4{0.88f, 0.88f, 0.92f, 1}, Vec4{0.6f, 0.18f, 0.3f, 1}},
        .ornament = {1.0f, 0.85f, 0.3f, 1},
        // Her second face: cool, narrower eyes raised at the corners, straight brows.
        .secondFace = FaceStyle{.eyeOpen = 0.68f,
                                .eyeScale = 0.92f,
                                .innerDown = 0.5f,
                                .outerDown = -0.35f,
                                .browInner = -0.005f,
                                .browOuter = 0.004f,
                                .browArch = 0.15f},
    };
    FigureLook soraA = sora, soraB = sora;
    soraA.name = "Figure02A";
    soraB.name = "Figure02B";
    soraB.top = {0.95f, 0.95f, 0.97f, 1};
    soraB.skirt = {0.2f, 0.55f, 0.6f, 1};
    soraB.accent = {0.2f, 0.35f, 0.7f, 1};

    const FigureLook kaede{
        .hair = HairStyle::Long,
        .skin = {1.0f, 0.9f, 0.84f, 1},
        .hairColor = {0.12f, 0.1f, 0.14f, 1},
        .eyeColor = {0.75f, 0.25f, 0.2f, 1},
        .top = {0.98f, 0.96f, 0.92f, 1},
        .skirt = {0.55f, 0.12f, 0.18f, 1},
        .accent = {0.9f, 0.75f, 0.3f, 1},
        .legwear = {0.95f, 0.93f, 0.9f, 1},
        .shoes = {0.25f, 0.12f, 0.1f, 1},
        .skirtHem = 0.48f,
        .skirtFlare = 0.27f,
        .skirtAlternatives = {Vec4{0.92f, 0.86f, 0.74f, 1}, Vec4{0.18f, 0.34f, 0.25f, 1}},
        .ornament = {0.95f, 0.3f, 0.35f, 1},
    };
    FigureLook kaedeA = kaede, kaedeB = kaede, kaedeC = kaede;
    kaedeA.name = "Figure03A";
    kaedeB.name = "Figure03B";
    kaedeB.skirt = {0.15f, 0.2f, 0.45f, 1};
    kaedeB.accent = {0.8f, 0.8f, 0.85f, 1};
    kaedeC.name = "Figure03C";
    kaedeC.puffSleeves = false;
    kaedeC.top = {0.1f, 0.1f, 0.12f, 1};
    kaedeC.skirt = {0.1f, 0.1f, 0.12f, 1};
    kaedeC.accent = {0.85f, 0.15f, 0.2f, 1};
    kaedeC.legwear = {0.1f, 0.1f, 0.12f, 1};

    return {
        {"item_00101",
         "FigureBox01",
         {0.95f, 0.7f, 0.4f, 1},
         {lumiA, lumiB, lumiC},
         {0, 1, 0},
         lumiVoice()},
        {"item_00102", "FigureBox02", {0.4f, 0.75f, 0.85f, 1}, {soraA, soraB}, {0, 0}, soraVoice()},
        {"item_00103",
         "FigureBox03",
         {0.7f, 0.25f, 0.3f, 1},
         {kaedeA, kaedeB, kaedeC},
         {0, 0, 2},
         kaedeVoice()}};
}

std::vector<PropRecipe> props() {
    return {
        {"item_00201", "Model", "StarHat", PropKind::Hat, {0.3f, 0.25f, 0.6f, 1}, kEquipment, {0}},
        {"item_00202", "Model", "StarWand", PropKind::Wand, {1.0f, 0.8f, 0.3f, 1}, kEquipment, {7}},
        {"item_00203",
         "Model",
         "Pochette",
         PropKind::Bag,
         {0.85f, 0.45f, 0.5f, 1},
         kEquipment,
         {7}},
        {"item_00301",
         "Model",
         "FlowerPot",
         PropKind::FlowerPot,
         {0.8f, 0.45f, 0.3f, 1},
         kOrnament,
         {}},
        {"item_00302",
         "Model",
         "WoodenChair",
         PropKind::Chair,
         {0.62f, 0.42f, 0.26f, 1},
         kOrnament,
         {}},
        {"item_00303",
         "Model",
         "SmallLamp",
         PropKind::Lamp,
         {0.95f, 0.85f, 0.65f, 1},
         kOrnament,
         {}},
        {"item_00304",
         "Model",
         "DisplayBase",
         PropKind::OrnamentPlate,
         {0.25f, 0.25f, 0.3f, 1},
         kOrnament,
         {}},
        {"item_00501",
         "Model",
         "SprayStand",
         PropKind::SprayStand,
         {0.5f, 0.55f, 0.65f, 1},
         kOrnament,
         {}}};
}

std::vector<PropRecipe> systemProps() {
    // Each template is named after its item, the model after the template.
    return {{"item_system",
             "StillCamera",
             "StillCameraModel",
             PropKind::StillCamera,
             {},
             kCameraSS,
             {}},
            {"item_system",
             "WireNet",
             "WireNetModel",
             PropKind::WireNet,
             {0.9f, 0.9f, 0.92f, 1},
             kWireNet,
             {}},
            {"item_system",
             "DestroyBox",
             "DestroyBoxModel",
             PropKind::DestroyBox,
             {0.3f, 0.3f, 0.35f, 1},
             kOrnament,
             {}},
            {"item_system",
             "ItemBox",
             "ItemBoxModel",
             PropKind::ItemBox,
             {0.95f, 0.8f, 0.5f, 1},
             kItemBox,
             {}},
            {"item_system",
             "LightBox",
             "LightBoxModel",
             PropKind::LightBox,
             {0.93f, 0.9f, 0.95f, 1},
             kOrnament,
             {}}};
}

// A bundle's list of assets, as bundle.json.
BundleFile bundleList(const std::string& bundle, const std::vector<BundleFile>& files) {
    Json assets = Json::array();
    for (const BundleFile& f : files) {
        assets.push_back({{"name", f.asset}, {"kind", f.kind}, {"file", f.file}});
    }
    return {"", "", "bundle.json", bytesOf(Json{{"name", bundle}, {"assets", assets}})};
}

}  // namespace

std::vector<FigureVoiceRecipe> figureVoices() {
    std::vector<FigureVoiceRecipe> out;
    for (FigureBoxRecipe& box : figureBoxes()) {
        out.push_back(std::move(box.voice));
    }
    return out;
}

std::vector<std::string> knownBundles() {
    std::vector<std::string> out;
    for (const FigureBoxRecipe& s : figureBoxes()) {
        out.push_back(s.bundle);
    }
    for (const PropRecipe& s : props()) {
        out.push_back(s.bundle);
    }
    out.emplace_back("item_00401");
    out.emplace_back("item_00402");
    out.emplace_back("item_system");
    return out;
}

Result<std::vector<BundleFile>> buildBundle(const std::string& bundle) {
    Result<std::vector<BundleFile>> files = Error{"unknown item bundle \"" + bundle + "\""};
    for (const FigureBoxRecipe& s : figureBoxes()) {
        if (s.bundle == bundle) {
            files = figureBoxBundle(s);
        }
    }
    for (const PropRecipe& s : props()) {
        if (s.bundle == bundle) {
            files = propBundle(s);
        }
    }
    if (bundle == "item_00401") {
        files = stickerBundle("StarSticker", "star", {1.0f, 0.8f, 0.25f, 1});
    } else if (bundle == "item_00402") {
        files = stickerBundle("HeartSticker", "heart", {0.95f, 0.35f, 0.5f, 1});
    } else if (bundle == "item_system") {
        std::vector<BundleFile> all;
        for (const PropRecipe& s : systemProps()) {
            auto one = propBundle(s);
            if (!one) {
                return one.error();
            }
            all.insert(all.end(), one->begin(), one->end());
        }
        for (const ImageData& mark : categoryMarks()) {
            all.push_back(imageFile(mark));
        }
        all.push_back(imageFile(loadingRing()));
        files = std::move(all);
    }
    if (files) {
        files->push_back(bundleList(bundle, files.value()));
    }
    return files;
}

Result<void> writeBundle(const std::filesystem::path& dir, const std::string& bundle,
                         const std::vector<BundleFile>& files) {
    const std::filesystem::path folder = dir / bundle;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        return Error{folder.string() + ": " + ec.message()};
    }
    for (const BundleFile& f : files) {
        if (auto written = writeFileAtomic(folder / f.file, std::span<const std::uint8_t>(f.bytes));
            !written) {
            return written.error();
        }
    }
    return {};
}

}  // namespace pel::figures
