#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/component.h"

namespace pel {
class World;
}

namespace pel::app {

// The item numbers withdrawn from use: one line of comma-separated numbers. Its state is one
// per world; the parse runs on the kept object "CsItemUnuseList".
class CsItemUnuseList : public pel::Component {
public:
    // The list the app ships with: nothing is withdrawn.
    static constexpr std::string_view kBuiltInList = "";

    // Makes the kept object on the first call; every call parses the list again.
    static void Initialize(pel::World& world, std::string_view listText = kBuiltInList);
    static bool IsProgressComplete(pel::World& world);
    // The numbers once parsed; null before that.
    static const std::vector<std::int32_t>* GetData(pel::World& world);

    // The numbers of the first line; blank fields are skipped, other unreadable ones count
    // as 0.
    static std::vector<std::int32_t> Parse(std::string_view text);
};

}  // namespace pel::app
