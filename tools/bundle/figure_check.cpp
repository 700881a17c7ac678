/*
 * Checks a figure template's face and interchangeable parts before use, so that a broken reference
 * or a wrong count is reported by object and field. The template's JSON tree is first indexed by
 * id, because references are plain numbers that may name an object or a component. The checker
 * then visits the components of each indexed object and runs the check that fits the component's
 * type, ending at the first failure. Counts of blend shapes are compared with facts read from the
 * meshes, which the caller supplies through a lookup.
 */
#include "tools/bundle/figure_check.h"

#include <algorithm>
#include <initializer_list>
#include <map>

#include <fmt/format.h>

#include "engine/render/gltf.h"

namespace pel::tools {
namespace {

using nlohmann::json;

// Points into the template's JSON, which must stay alive and unchanged as long as the index is
// used. `path` is the chain of names from the root, such as "Root/Head/Face", kept for messages.
struct ObjectEntry {
    const json* object = nullptr;
    std::string path;
};
// `owner` is the id of the object that carries the component, or -1 if that object has no id;
// looking that up then finds nothing.
struct ComponentEntry {
    const json* component = nullptr;
    int owner = -1;
};

// The template's objects and components by id, and where each stands.
class TemplateIndex {
public:
    // A file without an "objects" list gives an empty index, and the check then passes with
    // nothing to look at.
    explicit TemplateIndex(const json& file) {
        if (const auto objects = file.find("objects");
            objects != file.end() && objects->is_array()) {
            for (const json& root : *objects) {
                add(root, "");
            }
        }
    }

    const std::map<int, ObjectEntry>& objects() const { return mObjects; }
    const ObjectEntry* object(int id) const {
        const auto it = mObjects.find(id);
        return it != mObjects.end() ? &it->second : nullptr;
    }
    const ComponentEntry* component(int id) const {
        const auto it = mComponents.find(id);
        return it != mComponents.end() ? &it->second : nullptr;
    }
    // The component a reference field names: the component of that id if it is one of
    // `types`, else the first of `types` on the object of that id; null when there is none.
    const json* referenced(const json& field, std::initializer_list<std::string_view> types) const {
        const int id = refId(field);
        // Components are tried first, so an id present in both maps means the component. One of
        // the wrong type ends the search with null; its object is not searched for a better one.
        if (const ComponentEntry* c = component(id)) {
            return isOneOf(*c->component, types) ? c->component : nullptr;
        }
        if (const ObjectEntry* o = object(id)) {
            return componentOn(*o->object, types);
        }
        return nullptr;
    }
    // The object a reference names, directly or through one of its components.
    const ObjectEntry* referencedObject(const json& field) const {
        const int id = refId(field);
        if (const ComponentEntry* c = component(id)) {
            return object(c->owner);
        }
        return object(id);
    }
    // Goes through the component's own id, so a component without one has no owner to be found,
    // even if it was reached through its object.
    const ObjectEntry* ownerOf(const json& component) const {
        const ComponentEntry* c = this->component(component.value("id", -1));
        return c != nullptr ? object(c->owner) : nullptr;
    }

    // A reference looks like {"ref": 12}. Anything else, null and a non-integer included, gives
    // -1, which stands for no reference.
    static int refId(const json& field) {
        if (!field.is_object()) {
            return -1;
        }
        const auto it = field.find("ref");
        return it != field.end() && it->is_number_integer() ? it->get<int>() : -1;
    }
    static bool isOneOf(const json& component, std::initializer_list<std::string_view> types) {
        const std::string type = component.value("type", "");
        return std::find(types.begin(), types.end(), type) != types.end();
    }
    // Takes the first match in list order, so an object with two fitting components always yields
    // the earlier one.
    static const json* componentOn(const json& object,
                                   std::initializer_list<std::string_view> types) {
        if (const auto list = object.find("components"); list != object.end() && list->is_array()) {
            for (const json& c : *list) {
                if (isOneOf(c, types)) {
                    return &c;
                }
            }
        }
        return nullptr;
    }

private:
    // Walks the tree depth first, parents before children. If an id occurs twice, the later entry
    // replaces the earlier one in the map.
    void add(const json& object, const std::string& parentPath) {
        if (!object.is_object()) {
            return;
        }
        const std::string path =
            (parentPath.empty() ? "" : parentPath + "/") + object.value("name", "?");
        const int id = object.value("id", -1);
        // An object without an id is left out of the map, so its own components are not checked,
        // but the walk still goes on into its children.
        if (id >= 0) {
            mObjects[id] = {&object, path};
        }
        if (const auto list = object.find("components"); list != object.end() && list->is_array()) {
            for (const json& c : *list) {
                if (c.is_object() && c.contains("id")) {
                    mComponents[c.value("id", -1)] = {&c, id};
                }
            }
        }
        if (const auto children = object.find("children");
            children != object.end() && children->is_array()) {
            for (const json& child : *children) {
                add(child, path);
            }
        }
    }

    std::map<int, ObjectEntry> mObjects;
    std::map<int, ComponentEntry> mComponents;
};

const json& fieldsOf(const json& component) {
    static const json kNone = json::object();
    const auto it = component.find("fields");
    return it != component.end() && it->is_object() ? *it : kNone;
}

// Null means the field is absent. A field that is present but holds JSON null gives a pointer to
// that null value.
const json* field(const json& component, const char* name) {
    const json& fields = fieldsOf(component);
    const auto it = fields.find(name);
    return it != fields.end() ? &*it : nullptr;
}

// The list a field holds; empty when absent or not a list.
const json& listField(const json& component, const char* name) {
    static const json kEmpty = json::array();
    const json* f = field(component, name);
    return f != nullptr && f->is_array() ? *f : kEmpty;
}

// Holds the state of one run. `mMeshes` is a reference to the caller's lookup, so a Checker must
// not outlive the call it was made for.
class Checker {
public:
    Checker(std::string_view templateName, const json& file, const MeshAssets& meshes)
        : mName(templateName), mIndex(file), mMeshes(meshes) {}

    // The map is ordered, so objects are checked by ascending id and the same template reports the
    // same failure first each time.
    Result<void> run() {
        for (const auto& [id, entry] : mIndex.objects()) {
            if (const auto list = entry.object->find("components");
                list != entry.object->end() && list->is_array()) {
                for (const json& c : *list) {
                    if (Result<void> checked = component(entry, c); !checked) {
                        return checked;
                    }
                }
            }
        }
        return {};
    }

private:
    // Builds the one form of message used by all checks, such as: Body: object "Root/Face"
    // CsFacialGuideRoot.FaicialGuideMark: names an object that is no facial mark.
    Error fail(const ObjectEntry& at, const json& component, std::string_view fieldName,
               const std::string& why) const {
        return Error{fmt::format("{}: object \"{}\" {}.{}: {}", mName, at.path,
                                 component.value("type", "?"), fieldName, why)};
    }

    // Picks the check by exact type name; other types pass unchecked. The names, "Faicial"
    // included, must match the template's data letter for letter, or the component would slip
    // through without a check.
    Result<void> component(const ObjectEntry& at, const json& c) {
        const std::string type = c.value("type", "");
        if (type == "CsFaicialBlendShapeControl") {
            return facialMark(at, c);
        }
        if (type == "CsFacialGuideManager") {
            return facialTypes(at, c);
        }
        if (type == "CsFacialGuideRoot") {
            return markSet(at, c);
        }
        if (type == "CsBlendShapeUpdateTogether") {
            return mirror(at, c);
        }
        if (type == "CsModelPartsSwitchGuideManager") {
            return spots(at, c);
        }
        if (type == "CsModelPartsSwitchData") {
            return alternatives(at, c);
        }
        return {};
    }

    // The blend shapes of a skinned renderer's mesh; null (with `why` set) when the mesh is
    // not in this bundle's meshes or the renderer names none.
    const MeshFacts* meshOf(const json& renderer, std::string& why) const {
        // The mesh may be given as an object with an "asset" string or as a plain string; both end
        // up in `name`.
        const json* mesh = field(renderer, "mesh");
        std::string name;
        if (mesh != nullptr && mesh->is_object() && mesh->contains("asset") &&
            (*mesh)["asset"].is_string()) {
            name = (*mesh)["asset"].get<std::string>();
        } else if (mesh != nullptr && mesh->is_string()) {
            name = mesh->get<std::string>();
        }
        if (name.empty()) {
            why = "its renderer names no mesh";
            return nullptr;
        }
        // The name is split at the first '#': "face.glb#Head" means mesh "Head" of "face.glb".
        // Without a '#' the part stays empty and the asset's first mesh is taken.
        const std::size_t hash = name.find('#');
        const std::string asset = name.substr(0, hash);
        const std::string part = hash == std::string::npos ? "" : name.substr(hash + 1);
        const std::vector<MeshFacts>* facts = mMeshes(asset);
        // `why` stays empty here, which tells callers that the asset is unknown to the lookup and
        // not that the template is wrong. They then skip the comparisons that need the mesh.
        if (facts == nullptr) {
            return nullptr;
        }
        for (const MeshFacts& m : *facts) {
            if (part.empty() || m.name == part) {
                return &m;
            }
        }
        why = "\"" + asset + "\" has no mesh \"" + part + "\"";
        return nullptr;
    }

    // The main renderer sets the measure: one flag per blend shape of its mesh, at least one flag
    // on, and target renderers whose meshes have the same shapes.
    Result<void> facialMark(const ObjectEntry& at, const json& c) {
        const json* main = field(c, "SMRendererMain");
        const json* renderer =
            main != nullptr ? mIndex.referenced(*main, {"SkinnedMeshRenderer"}) : nullptr;
        if (renderer == nullptr) {
            return fail(at, c, "SMRendererMain", "names no skinned mesh renderer of the template");
        }
        std::string why;
        const MeshFacts* face = meshOf(*renderer, why);
        // Only a null result with a reason is a failure; without a reason the mesh is unknown and
        // the check goes on without it.
        if (face == nullptr && !why.empty()) {
            return fail(at, c, "SMRendererMain", why);
        }
        // Flags are matched to shapes by position, so the counts must be equal: 39 flags for 40
        // shapes would leave the last shape without one.
        const json& flags = listField(c, "UseShape");
        if (face != nullptr && flags.size() != face->blendShapes.size()) {
            return fail(at, c, "UseShape",
                        fmt::format("{} flags for the {} blend shapes of \"{}\"", flags.size(),
                                    face->blendShapes.size(), face->name));
        }
        // Runs even when the mesh is unknown. An absent or empty list also fails here, as none_of
        // is true for an empty range; entries that are not booleans count as off.
        if (std::none_of(flags.begin(), flags.end(),
                         [](const json& f) { return f.is_boolean() && f.get<bool>(); })) {
            return fail(at, c, "UseShape", "the mark offers no blend shape");
        }
        for (const json& target : listField(c, "SMRendererTarget")) {
            const json* other = mIndex.referenced(target, {"SkinnedMeshRenderer"});
            if (other == nullptr) {
                return fail(at, c, "SMRendererTarget",
                            "names no skinned mesh renderer of the template");
            }
            std::string otherWhy;
            const MeshFacts* copy = meshOf(*other, otherWhy);
            if (copy == nullptr && !otherWhy.empty()) {
                return fail(at, c, "SMRendererTarget", otherWhy);
            }
            // Compares names and order, not just the number, because the shapes are addressed by
            // index and the same index must mean the same shape on both meshes.
            if (face != nullptr && copy != nullptr && copy->blendShapes != face->blendShapes) {
                return fail(at, c, "SMRendererTarget",
                            fmt::format("\"{}\" has other blend shapes than \"{}\"", copy->name,
                                        face->name));
            }
        }
        return {};
    }

    // Each entry may name an object directly or through one of its components. An empty list
    // passes, so callers that need entries must test for that themselves.
    Result<void> objectList(const ObjectEntry& at, const json& c, const json& list,
                            const char* name) const {
        for (const json& entry : list) {
            if (mIndex.referencedObject(entry) == nullptr) {
                return fail(at, c, name, "names an object the template does not have");
            }
        }
        return {};
    }

    // A figure needs at least one facial type and each type at least one mark. Models are
    // optional, but those that are listed must exist.
    Result<void> facialTypes(const ObjectEntry& at, const json& c) const {
        const json& types = listField(c, "FacialGroup");
        if (types.empty()) {
            return fail(at, c, "FacialGroup", "the figure has no facial type");
        }
        for (const json& type : types) {
            const json& guides = type.contains("mGuide") ? type["mGuide"] : json::array();
            if (guides.empty()) {
                return fail(at, c, "FacialGroup", "a facial type has no marks");
            }
            // Both lists are reported under FacialGroup, the component's field that contains them.
            for (const char* list : {"mModel", "mGuide"}) {
                if (Result<void> ok =
                        objectList(at, c, type.value(list, json::array()), "FacialGroup");
                    !ok) {
                    return ok;
                }
            }
        }
        return {};
    }

    // An existing object is not enough: it must carry the component that facialMark checks. An
    // empty set passes.
    Result<void> markSet(const ObjectEntry& at, const json& c) const {
        for (const json& mark : listField(c, "FaicialGuideMark")) {
            const ObjectEntry* o = mIndex.referencedObject(mark);
            if (o == nullptr ||
                TemplateIndex::componentOn(*o->object, {"CsFaicialBlendShapeControl"}) == nullptr) {
                return fail(at, c, "FaicialGuideMark", "names an object that is no facial mark");
            }
        }
        return {};
    }

    // The component's own object holds the mesh that is driven, and m_srcSMesh names the one whose
    // shapes are read. Entries are counted against the first, while their `num` values index the
    // second.
    Result<void> mirror(const ObjectEntry& at, const json& c) const {
        const json* own = TemplateIndex::componentOn(*at.object, {"SkinnedMeshRenderer"});
        const json* source = field(c, "m_srcSMesh");
        const json* from =
            source != nullptr ? mIndex.referenced(*source, {"SkinnedMeshRenderer"}) : nullptr;
        if (own == nullptr || from == nullptr) {
            // m_dstSMesh is not read; it only labels the failure when the object itself has no
            // skinned renderer.
            return fail(at, c, own == nullptr ? "m_dstSMesh" : "m_srcSMesh",
                        "names no skinned mesh renderer of the template");
        }
        std::string why;
        const MeshFacts* mine = meshOf(*own, why);
        const MeshFacts* theirs = meshOf(*from, why);
        const json& entries = listField(c, "m_updateShapeData");
        if (mine != nullptr && entries.size() != mine->blendShapes.size()) {
            return fail(at, c, "m_updateShapeData",
                        fmt::format("{} entries for the {} blend shapes of \"{}\"", entries.size(),
                                    mine->blendShapes.size(), mine->name));
        }
        for (const json& entry : entries) {
            const int num = entry.value("num", 0);
            // Only entries in use are held to the range. With 10 source shapes, `num` may be 0 to
            // 9, and 10 is refused; an entry that is off may hold any number. If the source mesh
            // is unknown the range cannot be tested and is skipped.
            if (entry.value("use", false) && theirs != nullptr &&
                (num < 0 || num >= static_cast<int>(theirs->blendShapes.size()))) {
                return fail(at, c, "m_updateShapeData",
                            fmt::format("reads shape {} of the {} of \"{}\"", num,
                                        theirs->blendShapes.size(), theirs->name));
            }
        }
        return {};
    }

    // Each marker must carry the switch data that alternatives() checks when the walk reaches that
    // object.
    Result<void> spots(const ObjectEntry& at, const json& c) const {
        for (const json& marker : listField(c, "m_guideGroup")) {
            const ObjectEntry* o = mIndex.referencedObject(marker);
            if (o == nullptr ||
                TemplateIndex::componentOn(*o->object, {"CsModelPartsSwitchData"}) == nullptr) {
                return fail(at, c, "m_guideGroup", "names a marker without switch data");
            }
            // The marker's name matters as well as its components: it must contain this text
            // somewhere, with the same capitals.
            if (o->object->value("name", "").find("PartsSwitchGuide") == std::string::npos) {
                return fail(at, c, "m_guideGroup",
                            "\"" + o->path + "\" is not named as a marker (\"PartsSwitchGuide\")");
            }
        }
        return {};
    }

    // Checks the spot's starting choice first, then each alternative's models and the material
    // slots it changes.
    Result<void> alternatives(const ObjectEntry& at, const json& c) const {
        const json& groups = listField(c, "m_partsGroup");
        if (groups.empty()) {
            return fail(at, c, "m_partsGroup", "the spot has no alternatives");
        }
        const json* index = field(c, "m_index");
        // A missing or non-integer index means the first alternative. That one exists, as an empty
        // list was refused above; with three groups, 0 to 2 are accepted.
        const int start = index != nullptr && index->is_number_integer() ? index->get<int>() : 0;
        if (start < 0 || start >= static_cast<int>(groups.size())) {
            return fail(at, c, "m_index",
                        fmt::format("alternative {} of {}", start, groups.size()));
        }
        for (const json& group : groups) {
            if (Result<void> ok =
                    objectList(at, c, group.value("m_model", json::array()), "m_partsGroup");
                !ok) {
                return ok;
            }
            for (const json& material : group.value("m_material", json::array())) {
                // Materials can sit on skinned and on plain renderers, so both types are allowed
                // here, unlike in the face checks.
                const json* renderer =
                    material.contains("m_renderer")
                        ? mIndex.referenced(material["m_renderer"],
                                            {"MeshRenderer", "SkinnedMeshRenderer"})
                        : nullptr;
                if (renderer == nullptr) {
                    return fail(at, c, "m_partsGroup",
                                "a material names no renderer of the template");
                }
                const int slot = material.value("m_materialNum", 0);
                // A renderer without a materials list has no slots, so even the default slot 0 is
                // refused for it.
                const std::size_t slots = listField(*renderer, "materials").size();
                if (slot < 0 || static_cast<std::size_t>(slot) >= slots) {
                    // The message names the renderer's object, not the spot's, since that is where
                    // the slots are counted. "?" appears when the renderer has no id by which its
                    // owner could be found.
                    const ObjectEntry* owner = mIndex.ownerOf(*renderer);
                    return fail(at, c, "m_partsGroup",
                                fmt::format("material slot {} of the {} of \"{}\"", slot, slots,
                                            owner != nullptr ? owner->path : "?"));
                }
            }
        }
        return {};
    }

    std::string mName;
    TemplateIndex mIndex;
    const MeshAssets& mMeshes;
};

}  // namespace

// Keeps the meshes and their shapes in the order of the loaded model. The order matters, because
// the checks treat a shape's position as its index and take the first mesh when none is named.
Result<std::vector<MeshFacts>> readMeshFacts(std::span<const std::uint8_t> glb) {
    // A file that cannot be loaded passes the loader's error on unchanged, with no partial list.
    Result<render::GltfModel> model = render::loadGltf(glb);
    if (!model) {
        return model.error();
    }
    std::vector<MeshFacts> out;
    for (const auto& mesh : model->meshes) {
        MeshFacts facts{mesh->name, {}};
        for (const auto& shape : mesh->blendShapes) {
            facts.blendShapes.push_back(shape.name);
        }
        out.push_back(std::move(facts));
    }
    return out;
}

// The Checker lives only for this statement, so the references it keeps to the template and the
// lookup stay valid throughout. The returned error holds its own text and may outlive both.
Result<void> checkFaceAndParts(std::string_view templateName, const json& templateFile,
                               const MeshAssets& meshes) {
    return Checker(templateName, templateFile, meshes).run();
}

}  // namespace pel::tools
