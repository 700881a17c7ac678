// Which blend shapes the GPU blends, decided without the GPU.
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/morph_slots.h"

namespace pel::render::detail {
namespace {

TEST(MorphSlotsTest, ShapesKeepTheirSlotsAndNewOnesTakeFreedOnes) {
    struct Step {
        std::vector<float> weights;
        MorphSlots slots;        // after the step
        std::vector<int> taken;  // slots whose deltas are uploaded
        std::array<float, kGpuMorphSlots> factors;
    };
    const Step steps[] = {
        {{50, 0, 30, 0, 0}, {0, 2, -1, -1}, {0, 1}, {0.5f, 0.3f, 0, 0}},
        // The same weights again: nothing to upload.
        {{50, 0, 30, 0, 0}, {0, 2, -1, -1}, {}, {0.5f, 0.3f, 0, 0}},
        // Shape 2 let go: shape 4 takes its slot, shape 0 stays where it is.
        {{100, 0, 0, 0, 20}, {0, 4, -1, -1}, {1}, {1, 0.2f, 0, 0}},
        // Four at once fill every slot.
        {{10, 20, 0, 30, 40}, {0, 4, 1, 3}, {2, 3}, {0.1f, 0.4f, 0.2f, 0.3f}},
        // None: slots keep their shapes, blended by nothing.
        {{0, 0, 0, 0, 0}, {0, 4, 1, 3}, {}, {0, 0, 0, 0}},
        // A held shape coming back needs no upload; a new one takes the first freed slot.
        {{0, 0, 70, 60, 0}, {2, 4, 1, 3}, {0}, {0.7f, 0, 0, 0.6f}},
    };
    MorphSlots slots = kNoMorphSlots;
    int index = 0;
    for (const Step& step : steps) {
        EXPECT_EQ(assignMorphSlots(slots, step.weights), step.taken) << "step " << index;
        EXPECT_EQ(slots, step.slots) << "step " << index;
        const auto factors = slotWeights(slots, step.weights);
        for (int s = 0; s < kGpuMorphSlots; ++s) {
            EXPECT_FLOAT_EQ(factors[static_cast<std::size_t>(s)],
                            step.factors[static_cast<std::size_t>(s)])
                << "step " << index << " slot " << s;
        }
        ++index;
    }
}

TEST(MorphSlotsTest, ActiveShapesAreThoseWithAWeight) {
    EXPECT_EQ(activeShapes(std::vector<float>{0, 5, 0, 100, 0.5f}), (std::vector<int>{1, 3, 4}));
    EXPECT_TRUE(activeShapes(std::vector<float>{}).empty());
    // Weights shorter than the shapes the slots hold read as 0.
    const MorphSlots held{3, -1, -1, -1};
    EXPECT_EQ(slotWeights(held, std::vector<float>{50})[0], 0);
}

}  // namespace
}  // namespace pel::render::detail
