#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/kept_instance.h"
#include "engine/core/world.h"

namespace pel::app {

// The item numbers withdrawn from use in a world: one line of comma-separated numbers. The
// parse runs on the kept object "CsItemUnuseList".
class CsItemUnuseList {
public:
    // The list the app ships with: nothing is withdrawn.
    static constexpr std::string_view kBuiltInList = "";
    using Instance = pel::KeptComponent<CsItemUnuseList>;

    explicit CsItemUnuseList(pel::World& world) : mWorld(world) {}
    static CsItemUnuseList& of(pel::World& world) { return world.service<CsItemUnuseList>(); }

    // Makes the kept object on the first call; every call parses the list again.
    void Initialize(std::string_view listText = kBuiltInList);
    bool IsProgressComplete() const { return mProgressComplete; }
    // The numbers once parsed; null before that.
    const std::vector<std::int32_t>* GetData() const;

    // The numbers of the first line; blank fields are skipped, other unreadable ones count
    // as 0.
    static std::vector<std::int32_t> Parse(std::string_view text);

private:

    pel::World& mWorld;
    std::vector<std::int32_t> mUnuseList;
    pel::KeptInstance<CsItemUnuseList> mInstance;
    bool mProgressComplete = false;
};

}  // namespace pel::app
