/*
 * Reads item numbers from the first line of a text and hands them out once the kept object exists.
 */
#include "app/items/cs_item_unuse_list.h"

#include "app/content/csv_text.h"
#include "engine/core/world.h"

using pel::World;

namespace pel::app {

std::vector<std::int32_t> CsItemUnuseList::Parse(std::string_view text) {
    std::vector<std::int32_t> list;
    std::vector<std::string_view> lines = csv_text::splitLines(text);
    if (lines.empty()) {
        return list;
    }
    // Blank fields are skipped, so "4,,7," gives 4 and 7.
    for (std::string_view field : csv_text::splitFields(lines.front())) {
        if (!csv_text::trim(field).empty()) {
            list.push_back(csv_text::parseInt(field));
        }
    }
    return list;
}

void CsItemUnuseList::Initialize(std::string_view listText) {
    mInstance.make(mWorld, "CsItemUnuseList");
    // Nothing to wait for: the list is read at once, while the kept object lives.
    if (mInstance.get() == nullptr) {
        return;
    }
    // A repeated call replaces the earlier list.
    mUnuseList = Parse(listText);
    mProgressComplete = true;
}

// Null means not read yet; a list read as empty gives a pointer to an empty vector.
const std::vector<std::int32_t>* CsItemUnuseList::GetData() const {
    return mInstance.made() && mProgressComplete ? &mUnuseList : nullptr;
}

}  // namespace pel::app
