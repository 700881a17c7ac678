#include "engine/render/morph_slots.h"

#include <algorithm>

namespace pel::render::detail {

std::vector<int> activeShapes(std::span<const float> weights) {
    std::vector<int> active;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        if (weights[i] != 0) {
            active.push_back(static_cast<int>(i));
        }
    }
    return active;
}

std::vector<int> assignMorphSlots(MorphSlots& slots, std::span<const float> weights) {
    auto weightOf = [&](int shape) {
        return shape >= 0 && static_cast<std::size_t>(shape) < weights.size()
                   ? weights[static_cast<std::size_t>(shape)]
                   : 0.0f;
    };
    std::vector<int> taken;
    for (int shape : activeShapes(weights)) {
        if (std::find(slots.begin(), slots.end(), shape) != slots.end()) {
            continue;
        }
        auto free = std::find_if(slots.begin(), slots.end(),
                                 [&](int held) { return held < 0 || weightOf(held) == 0; });
        if (free == slots.end()) {
            break;  // more active shapes than slots: the caller blends on the CPU
        }
        *free = shape;
        taken.push_back(static_cast<int>(free - slots.begin()));
    }
    return taken;
}

std::array<float, kGpuMorphSlots> slotWeights(const MorphSlots& slots,
                                              std::span<const float> weights) {
    std::array<float, kGpuMorphSlots> out{};
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
        const int held = slots[slot];
        out[slot] = held >= 0 && static_cast<std::size_t>(held) < weights.size()
                        ? weights[static_cast<std::size_t>(held)] / 100.0f
                        : 0.0f;
    }
    return out;
}

}  // namespace pel::render::detail
