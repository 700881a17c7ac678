#include "engine/core/layers.h"

#include <array>
#include <mutex>

namespace pel::layers {
namespace {

struct Table {
    std::mutex mutex;
    std::array<std::string, kCount> names{
        "Default", "TransparentFX", "Ignore Raycast", "", "Water", "UI", "", "", "LayerMaskModel"};
};

Table& table() {
    static Table instance;
    return instance;
}

}  // namespace

std::string_view name(int layer) {
    if (layer < 0 || layer >= kCount) {
        return {};
    }
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return t.names[layer];
}

std::optional<int> fromName(std::string_view wanted) {
    if (wanted.empty()) {
        return std::nullopt;
    }
    Table& t = table();
    std::lock_guard lock(t.mutex);
    for (int i = 0; i < kCount; ++i) {
        if (t.names[i] == wanted) {
            return i;
        }
    }
    return std::nullopt;
}

void setName(int layer, std::string newName) {
    if (layer < 0 || layer >= kCount) {
        return;
    }
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.names[layer] = std::move(newName);
}

std::uint32_t mask(std::initializer_list<std::string_view> names) {
    std::uint32_t result = 0;
    for (std::string_view n : names) {
        if (auto layer = fromName(n)) {
            result |= bit(*layer);
        }
    }
    return result;
}

}  // namespace pel::layers
