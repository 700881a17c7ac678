/*
 * Answers whether an item fits a body part, and works out where a 3D menu entry appears relative
 * to its box.
 */
#include "app/items/cs_item_parts.h"

#include "engine/core/log.h"

namespace pel::app {

bool CsItemEquipPartsFlg::isEquipEnable(int parts) const {
    // Valid numbers are 0 (Head) to 16 (Other); 17 or -1 is refused before it can index mFlg.
    if (parts < 0 || static_cast<std::size_t>(parts) >= cPartsCount) {
        pel::log::warning("{}: no body part {}", object().name(), parts);
        return false;
    }
    return mFlg[static_cast<std::size_t>(parts)];
}

pel::Vec3 CsUI3DModelInfo::AppearPos() {
    if (pel::Object* box = m_boxObject.get()) {
        m_appearPos = box->transform().position() + 0.2f * box->transform().forward();
    } else {
        pel::log::warning("{}: no box object; its appear point stays where it was",
                          object().name());
    }
    return m_appearPos;
}

}  // namespace pel::app
