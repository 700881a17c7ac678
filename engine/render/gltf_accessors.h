/*
 * Turns glTF accessors into plain numbers handed to the caller one element at a time. A request
 * first goes through check(), which compares the accessor, its buffer view and its sparse entries
 * with the buffer sizes and returns a Layout of raw pointers and strides. The read loops then walk
 * that Layout without further bounds tests, so a new way of reading must start from check() too.
 * Nothing is remembered between calls: count() checks once for the caller to size its arrays, and
 * floats() or integers() checks again before reading.
 */
#pragma once

// Inside engine/render only: glTF buffer views and accessors read element by element, every
// count checked against the bytes behind it first.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <tiny_gltf.h>

#include "engine/core/content_limits.h"
#include "engine/core/result.h"

namespace pel::render::detail {

// The bytes of a buffer view, once it is known to lie inside its buffer.
inline Result<std::span<const std::uint8_t>> viewBytes(const tinygltf::Model& model,
                                                       int viewIndex) {
    if (viewIndex < 0 || static_cast<std::size_t>(viewIndex) >= model.bufferViews.size()) {
        return Error{"no buffer view " + std::to_string(viewIndex)};
    }
    // The view's own buffer index also comes from the file, so it needs the same test as
    // viewIndex.
    const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(viewIndex)];
    if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size()) {
        return Error{"no buffer " + std::to_string(view.buffer)};
    }
    const std::vector<unsigned char>& data =
        model.buffers[static_cast<std::size_t>(view.buffer)].data;
    // The offset is tested first so that the subtraction cannot wrap below zero. With 100 bytes of
    // data and an offset of 40, a length of 60 passes and 61 is refused; adding offset and length
    // instead could overflow for huge values.
    if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset) {
        return Error{"buffer view " + std::to_string(viewIndex) + " reaches beyond its buffer"};
    }
    // The span borrows the model's buffer and copies nothing, so it lasts only while that vector
    // is neither changed nor destroyed.
    return std::span<const std::uint8_t>(data.data() + view.byteOffset, view.byteLength);
}

// Reads accessors element by element into arrays the caller has sized by count(), after
// reserving them: nothing is allocated here.
class Reader {
public:
    explicit Reader(const tinygltf::Model& model) : mModel(model) {}

    // The element count, once the accessor is checked: `components` numbers an element, every
    // element inside its buffer view and every sparse entry inside its own. An accessor without
    // a view (zeros, perhaps with sparse entries) has nothing in the file behind its count,
    // which may then be at most kMaxMeshVertices, the largest any use takes.
    Result<std::size_t> count(int index, int components) const {
        auto layout = check(index, components);
        if (!layout) {
            return layout.error();
        }
        return layout->accessor->count;
    }

    // Calls store(element, const float* values) for every element (zeros where the accessor
    // has no view), then again for each sparse entry. Normalised integers become 0..1 or
    // -1..1. A value that is not a finite number is refused.
    template <class Store>
    Result<void> floats(int index, int components, Store&& store) const {
        auto layout = check(index, components);
        if (!layout) {
            return layout.error();
        }
        const tinygltf::Accessor& a = *layout->accessor;
        // One scratch array serves every element, so the pointer given to store() holds that
        // element's values only during the call; store() must copy what it keeps. Sixteen floats
        // are enough for a 4x4 matrix, the largest accessor type.
        float values[16] = {};
        const bool plainFloats = a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT;
        // Loads one element into `values` for both the dense and the sparse pass. A null src means
        // zeros. Plain floats are copied whole, other types are converted one component at a time,
        // and the finite test follows either path.
        auto fill = [&](const std::uint8_t* src, std::size_t element) -> Result<void> {
            if (src != nullptr && plainFloats) {
                std::memcpy(values, src, sizeof(float) * static_cast<std::size_t>(components));
            } else {
                for (int c = 0; c < components; ++c) {
                    values[c] =
                        src != nullptr ? component(src, a.componentType, c, a.normalized) : 0;
                }
            }
            for (int c = 0; c < components; ++c) {
                if (!std::isfinite(values[c])) {
                    return Error{fmt::format("accessor {}: element {} is not a finite number",
                                             index, element)};
                }
            }
            return {};
        };
        // Elements are stored as they are read, so when a later one is refused the caller's array
        // is already partly filled and should be dropped along with the error.
        for (std::size_t i = 0; i < a.count; ++i) {
            const std::uint8_t* src =
                layout->data != nullptr ? layout->data + i * layout->stride : nullptr;
            if (auto r = fill(src, i); !r) {
                return r;
            }
            store(i, static_cast<const float*>(values));
        }
        // Sparse entries replace dense values, so they must come second. An element named by a
        // sparse entry reaches store() twice, and a store() that accumulates, for instance a
        // running minimum, will have seen the replaced value as well.
        return eachSparse(*layout, index, [&](std::size_t element, const std::uint8_t* src) {
            if (auto r = fill(src, element); !r) {
                return r;
            }
            store(element, static_cast<const float*>(values));
            return Result<void>{};
        });
    }

    // Unsigned integers (indices, joints) from a buffer view: store(element, const
    // std::uint32_t* values).
    template <class Store>
    Result<void> integers(int index, int components, Store&& store) const {
        auto layout = check(index, components);
        if (!layout) {
            return layout.error();
        }
        const tinygltf::Accessor& a = *layout->accessor;
        // `values` below holds four numbers, hence the limit on components. Sparse accessors are
        // refused because this loop reads the dense data only and would miss their replacements.
        if (layout->data == nullptr || a.sparse.isSparse || components > 4) {
            return Error{"accessor " + std::to_string(index) + " cannot be read as integers"};
        }
        // unsignedAt() treats any type it does not name as four bytes wide, so other types must be
        // turned away before the loop.
        if (!isUnsigned(a.componentType)) {
            return Error{"accessor " + std::to_string(index) + " is not unsigned"};
        }
        std::uint32_t values[4] = {};
        for (std::size_t i = 0; i < a.count; ++i) {
            for (int c = 0; c < components; ++c) {
                values[c] = unsignedAt(layout->data + i * layout->stride, a.componentType, c);
            }
            store(i, static_cast<const std::uint32_t*>(values));
        }
        return {};
    }

private:
    // What check() has proved about one accessor. The pointers borrow from the model's buffers,
    // and the sparse fields stay null or zero unless the accessor is sparse.
    struct Layout {
        const tinygltf::Accessor* accessor = nullptr;
        const std::uint8_t* data = nullptr;  // the first element; null without a view
        std::size_t stride = 0;
        std::size_t elementSize = 0;
        const std::uint8_t* sparseIndices = nullptr;
        std::size_t indexSize = 0;
        const std::uint8_t* sparseValues = nullptr;
    };

    // `count` elements of `size` bytes, `stride` apart from `offset`, inside `bytes`; every
    // size is bounded by the bytes before it is multiplied.
    static bool fits(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t count,
                     std::size_t size, std::size_t stride) {
        // Needs count and stride to be at least 1, which check() ensures before calling. For 100
        // bytes, offset 4, size 12 and stride 16, (100 - 4 - 12) / 16 is 5, so up to 6 elements
        // fit: the last starts at 84 and ends at 96. The last element needs only its size, not a
        // full stride.
        return offset <= bytes.size() && size <= bytes.size() - offset &&
               count - 1 <= (bytes.size() - offset - size) / stride;
    }

    // The single gate before any raw read. The order matters: component size and count are settled
    // first because the stride and fits() rely on them, and the dense data is placed before the
    // sparse entries that override it.
    Result<Layout> check(int index, int components) const {
        if (index < 0 || static_cast<std::size_t>(index) >= mModel.accessors.size()) {
            return Error{"no accessor " + std::to_string(index)};
        }
        const tinygltf::Accessor& a = mModel.accessors[static_cast<std::size_t>(index)];
        const std::string name = "accessor " + std::to_string(index);
        if (tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type)) != components) {
            return Error{name + " has the wrong type"};
        }
        const int componentSize =
            tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
        // An unknown type yields a negative size, which would become an enormous elementSize once
        // cast to size_t.
        if (componentSize <= 0) {
            return Error{name + " has an unknown component type " +
                         std::to_string(a.componentType)};
        }
        // fits() computes count - 1, which would wrap around for zero.
        if (a.count == 0) {
            return Error{name + " is empty"};
        }
        Layout layout;
        layout.accessor = &a;
        layout.elementSize = static_cast<std::size_t>(componentSize) * components;
        if (a.bufferView >= 0) {
            auto bytes = viewBytes(mModel, a.bufferView);
            if (!bytes) {
                return Error{name + ": " + bytes.error().message};
            }
            const std::size_t byteStride =
                mModel.bufferViews[static_cast<std::size_t>(a.bufferView)].byteStride;
            // A byteStride of 0 means tightly packed elements. Interleaved data sets it:
            // three-float positions take 12 bytes each but may lie 32 bytes apart. A stride below
            // the element size would make elements overlap and is refused.
            layout.stride = byteStride != 0 ? byteStride : layout.elementSize;
            if (layout.stride < layout.elementSize ||
                !fits(*bytes, a.byteOffset, a.count, layout.elementSize, layout.stride)) {
                return Error{name + " reaches beyond its buffer"};
            }
            layout.data = bytes->data() + a.byteOffset;
        } else if (a.count > kMaxMeshVertices) {
            return Error{
                fmt::format("{} has {} elements with no data behind them, more than the "
                            "{} a mesh may have",
                            name, a.count, kMaxMeshVertices)};
        }
        if (!a.sparse.isSparse) {
            return layout;
        }
        const auto& sparse = a.sparse;
        // At least one entry is required, again for the count - 1 in fits(). More entries than
        // elements could never have strictly rising indices.
        if (sparse.count < 1 || static_cast<std::size_t>(sparse.count) > a.count) {
            return Error{fmt::format("{} has {} sparse entries for {} elements", name, sparse.count,
                                     a.count)};
        }
        if (!isUnsigned(sparse.indices.componentType)) {
            return Error{name + ": its sparse indices are not unsigned"};
        }
        layout.indexSize = static_cast<std::size_t>(tinygltf::GetComponentSizeInBytes(
            static_cast<std::uint32_t>(sparse.indices.componentType)));
        auto indexBytes = viewBytes(mModel, sparse.indices.bufferView);
        auto valueBytes = viewBytes(mModel, sparse.values.bufferView);
        if (!indexBytes || !valueBytes) {
            return Error{name + ": " + (!indexBytes ? indexBytes : valueBytes).error().message};
        }
        const auto count = static_cast<std::size_t>(sparse.count);
        // The offsets are signed here, so negative ones are refused before the casts turn them
        // into huge positive numbers. Indices and values are both taken as tightly packed, so each
        // passes its own size as the stride.
        if (sparse.indices.byteOffset < 0 || sparse.values.byteOffset < 0 ||
            !fits(*indexBytes, static_cast<std::size_t>(sparse.indices.byteOffset), count,
                  layout.indexSize, layout.indexSize) ||
            !fits(*valueBytes, static_cast<std::size_t>(sparse.values.byteOffset), count,
                  layout.elementSize, layout.elementSize)) {
            return Error{name + ": its sparse entries reach beyond their buffer"};
        }
        layout.sparseIndices =
            indexBytes->data() + static_cast<std::size_t>(sparse.indices.byteOffset);
        layout.sparseValues =
            valueBytes->data() + static_cast<std::size_t>(sparse.values.byteOffset);
        return layout;
    }

    // visit(element, const std::uint8_t* value) for each sparse entry, the elements rising.
    template <class Visit>
    static Result<void> eachSparse(const Layout& layout, int index, Visit&& visit) {
        const tinygltf::Accessor& a = *layout.accessor;
        if (!a.sparse.isSparse) {
            return {};
        }
        std::size_t previous = 0;
        for (std::size_t k = 0; k < static_cast<std::size_t>(a.sparse.count); ++k) {
            const std::size_t element = unsignedAt(layout.sparseIndices + k * layout.indexSize,
                                                   a.sparse.indices.componentType, 0);
            // The index values are checked here rather than in check(), which proves only that
            // their bytes exist. An index equal to a.count or above would make store() write past
            // an array sized by count(). The k > 0 test lets the first entry name element 0, since
            // `previous` also starts at 0.
            if (element >= a.count || (k > 0 && element <= previous)) {
                return Error{"accessor " + std::to_string(index) +
                             ": its sparse indices do not rise inside the accessor"};
            }
            previous = element;
            if (auto r = visit(element, layout.sparseValues + k * layout.elementSize); !r) {
                return r;
            }
        }
        return {};
    }

    static bool isUnsigned(int type) {
        return type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
               type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ||
               type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    }

    // Reads component c of the element at src. The wider types go through memcpy because file
    // offsets need not be aligned for them.
    static std::uint32_t unsignedAt(const std::uint8_t* src, int type, int c) {
        switch (type) {
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                return src[c];
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                std::uint16_t v;
                std::memcpy(&v, src + 2 * c, 2);
                return v;
            }
            default: {
                std::uint32_t v;
                std::memcpy(&v, src + 4 * c, 4);
                return v;
            }
        }
    }

    // Converts one component to float. Normalised integers are divided by their type's largest
    // value, so an unsigned byte of 255 gives 1.0 and 51 gives 0.2; without the flag the number is
    // kept as it is, 51 becoming 51.0.
    static float component(const std::uint8_t* src, int type, int c, bool normalized) {
        switch (type) {
            case TINYGLTF_COMPONENT_TYPE_FLOAT: {
                float v;
                std::memcpy(&v, src + 4 * c, 4);
                return v;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                return normalized ? src[c] / 255.0f : src[c];
            case TINYGLTF_COMPONENT_TYPE_BYTE: {
                const auto v = static_cast<std::int8_t>(src[c]);
                // Signed types reach one step further below zero than above: -128 / 127 is about
                // -1.008, so the clamp brings it back to -1. Shorts need the same for -32768.
                return normalized ? std::max(v / 127.0f, -1.0f) : v;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            case TINYGLTF_COMPONENT_TYPE_SHORT: {
                // Both short types share the two-byte copy; the signed one then reinterprets the
                // same bits, so raw 65535 becomes -1.
                std::uint16_t raw;
                std::memcpy(&raw, src + 2 * c, 2);
                if (type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
                    return normalized ? raw / 65535.0f : raw;
                }
                const auto v = static_cast<std::int16_t>(raw);
                return normalized ? std::max(v / 32767.0f, -1.0f) : v;
            }
            case TINYGLTF_COMPONENT_TYPE_DOUBLE: {
                double v;
                std::memcpy(&v, src + 8 * c, 8);
                return static_cast<float>(v);
            }
            default: {
                std::uint32_t v;
                std::memcpy(&v, src + 4 * c, 4);
                return static_cast<float>(v);
            }
        }
    }

    // Held by reference, so the model must outlive the Reader, and its buffers must stay unchanged
    // while a read is running.
    const tinygltf::Model& mModel;
};

}  // namespace pel::render::detail
