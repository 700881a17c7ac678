#include "app/items/cs_item_unuse_list.h"

#include <string>

#include "app/content/csv_text.h"
#include "engine/core/world.h"

using pel::Routine;
using pel::World;

namespace pel::app {

namespace {

struct UnuseListState {
    explicit UnuseListState(World&) {}

    std::vector<std::int32_t> mUnuseList;
    pel::Ref<CsItemUnuseList> mInstance;
    bool mInitialized = false;
    bool mProgressComplete = false;
};

UnuseListState& stateOf(World& world) {
    return world.service<UnuseListState>();
}

// The text is a copy: the routine may outlive the caller's buffer.
Routine parseRoutine(World& world, std::string text) {
    UnuseListState& state = stateOf(world);
    state.mProgressComplete = false;
    state.mUnuseList = CsItemUnuseList::Parse(text);
    state.mProgressComplete = true;
    co_return;
}

}  // namespace

std::vector<std::int32_t> CsItemUnuseList::Parse(std::string_view text) {
    std::vector<std::int32_t> list;
    std::vector<std::string_view> lines = csv_text::splitLines(text);
    if (lines.empty()) {
        return list;
    }
    for (std::string_view field : csv_text::splitFields(lines.front())) {
        if (!csv_text::trim(field).empty()) {
            list.push_back(csv_text::parseInt(field));
        }
    }
    return list;
}

void CsItemUnuseList::Initialize(World& world, std::string_view listText) {
    UnuseListState& state = stateOf(world);
    if (!state.mInitialized) {
        state.mInstance = world.createKeptComponent<CsItemUnuseList>("CsItemUnuseList");
        state.mInitialized = true;
    }
    if (CsItemUnuseList* instance = state.mInstance.get()) {
        instance->startRoutine(parseRoutine(world, std::string(listText)));
    }
}

bool CsItemUnuseList::IsProgressComplete(World& world) {
    return stateOf(world).mProgressComplete;
}

const std::vector<std::int32_t>* CsItemUnuseList::GetData(World& world) {
    UnuseListState& state = stateOf(world);
    return state.mInitialized && state.mProgressComplete ? &state.mUnuseList : nullptr;
}

}  // namespace pel::app
