#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pel {

// Layers 0..31 with names shared by the whole program, like a project's layer table.
// Built-in: 0 "Default", 1 "TransparentFX", 2 "Ignore Raycast", 4 "Water", 5 "UI",
// 8 "LayerMaskModel" (colliders of item models).
namespace layers {

inline constexpr int kCount = 32;
inline constexpr std::uint32_t kEverything = 0xffffffffu;

std::string_view name(int layer);
std::optional<int> fromName(std::string_view name);
void setName(int layer, std::string name);
// A mask of the named layers; unknown names add nothing.
std::uint32_t mask(std::initializer_list<std::string_view> names);
inline std::uint32_t bit(int layer) {
    return 1u << layer;
}

}  // namespace layers
}  // namespace pel
