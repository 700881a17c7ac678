/*
 * Walks the object tree depth first and folds names, local poses, component states and UI contents
 * into one 64-bit hash. The order of the walk is part of the result, so the same objects in
 * another order hash differently. A frame-end hook writes the hash to the log at a chosen
 * interval.
 */
#include "host/state_log.h"

#include <cstring>
#include <string_view>
#include <typeinfo>

#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace pel::host {
namespace {

// FNV-1a over the bytes of each value, exact to the bit.
class Digest {
public:
    void add(std::string_view bytes) {
        for (char c : bytes) {
            mValue = (mValue ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
        }
    }
    template <class T>
    void addValue(const T& value) {
        // Hashes the object representation, so 0.0f and -0.0f count as different although they
        // compare equal.
        char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        add(std::string_view(bytes, sizeof(T)));
    }
    void addString(std::string_view text) {
        // The length goes in first to keep neighbouring strings apart: "ab" then "c" would
        // otherwise feed the same bytes as "a" then "bc".
        addValue(text.size());
        add(text);
    }
    std::uint64_t value() const { return mValue; }

private:
    std::uint64_t mValue = 0xcbf29ce484222325ull;
};

void addComponent(Digest& digest, const Component& component) {
    // The reference makes typeid yield the dynamic type. Its name is implementation-defined, so
    // digests compare between runs of one build rather than across compilers.
    digest.addString(typeid(component).name());
    digest.addValue(component.enabled());
    if (const auto* rect = dynamic_cast<const ui::RectTransform*>(&component)) {
        const ui::Rect r = rect->rect();
        digest.addValue(r.min);
        digest.addValue(r.size);
    }
    if (const auto* graphic = dynamic_cast<const ui::Graphic*>(&component)) {
        digest.addValue(graphic->color());
    }
    if (const auto* label = dynamic_cast<const ui::Text*>(&component)) {
        digest.addString(label->text());
    }
    if (const auto* field = dynamic_cast<const ui::InputField*>(&component)) {
        digest.addString(field->text());
    }
}

void addObject(Digest& digest, const Object& object) {
    if (object.isDestroyed()) {
        return;
    }
    digest.addString(object.name());
    digest.addString(object.tag());
    digest.addValue(object.layer());
    digest.addValue(object.activeSelf());
    const Transform& t = object.transform();
    digest.addValue(t.localPosition());
    digest.addValue(t.localRotation());
    digest.addValue(t.localScale());
    for (const auto& component : object.components()) {
        if (!component->isDestroyed()) {
            addComponent(digest, *component);
        }
    }
    // The count marks where a subtree ends: A with children B and C differs from A with child B
    // followed by a sibling C.
    digest.addValue(object.children().size());
    for (const auto& child : object.children()) {
        addObject(digest, *child);
    }
}

}  // namespace

std::uint64_t sceneStateDigest(const World& world) {
    Digest digest;
    for (const Object* root : world.roots()) {
        addObject(digest, *root);
    }
    return digest.value();
}

void logStateEvery(World& world, int every) {
    // The hook keeps a reference to the world and its id is dropped here, so logging goes on as
    // long as the hook lives. With `every` 100, frames 100 and 200 log and 150 does not.
    world.addHook(FrameHook::FrameEnd, [&world, every] {
        const std::int64_t frame = world.time().frameCount;
        if (frame % every == 0) {
            log::info("State at frame {}: {:016x}", frame, sceneStateDigest(world));
        }
    });
}

}  // namespace pel::host
