#pragma once

// Inside engine/render only: which blend shapes the GPU blends, decided without the GPU.

#include <array>
#include <span>
#include <vector>

namespace pel::render::detail {

// Number of blend shapes the GPU blends at once.
inline constexpr int kGpuMorphSlots = 4;

// The shape each GPU slot holds, -1 for none.
using MorphSlots = std::array<int, kGpuMorphSlots>;

inline constexpr MorphSlots kNoMorphSlots{-1, -1, -1, -1};

// The shapes with a weight (weights 0..100 by shape index).
std::vector<int> activeShapes(std::span<const float> weights);

// Gives each active shape a slot, at most kGpuMorphSlots of them: shapes already held keep
// their slots, a new one takes a free slot or one whose shape has no weight any more. Returns
// the slots that took a new shape (their deltas are to be uploaded), in the order taken.
std::vector<int> assignMorphSlots(MorphSlots& slots, std::span<const float> weights);

// The slots' blend factors, 0..1: the weight of the shape each holds.
std::array<float, kGpuMorphSlots> slotWeights(const MorphSlots& slots,
                                              std::span<const float> weights);

}  // namespace pel::render::detail
