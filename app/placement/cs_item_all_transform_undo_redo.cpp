#include "app/placement/cs_item_all_transform_undo_redo.h"

#include <cstddef>

#include "engine/core/log.h"

namespace pel::app {
namespace {

// Cuts `list` to `length` entries (nothing when it is already shorter) and appends the
// object's current position in the item's space; returns the new count.
int Record(std::vector<UndoRedoData>& list, int length, pel::Object& trans,
           const pel::Transform& item) {
    if (!list.empty() && length >= 0 && static_cast<std::size_t>(length) < list.size()) {
        list.resize(static_cast<std::size_t>(length));
    }
    list.push_back(
        {pel::Ref<pel::Object>(&trans), item.inverseTransformPoint(trans.transform().position())});
    return static_cast<int>(list.size());
}

bool InList(const std::vector<UndoRedoData>& list, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < list.size();
}

}  // namespace

void CsItemAllTransformUndoRedo::ListAddS(pel::Object& trans) {
    const int count = Record(mListUndo, mResetCntUndo, trans, transform());
    mCntUndo = count - 1;
    mResetCntUndo = count;
}

void CsItemAllTransformUndoRedo::ListAddE(pel::Object& trans) {
    const int count = Record(mListRedo, mResetCntRedo, trans, transform());
    mCntRedo = count - 1;
    mResetCntRedo = count;
}

bool CsItemAllTransformUndoRedo::Apply(const UndoRedoData& entry) const {
    pel::Object* object = entry.mTransform.get();
    if (object == nullptr) {
        pel::log::warning("CsItemAllTransformUndoRedo: the recorded object no longer exists");
        return false;
    }
    object->transform().setPosition(transform().transformPoint(entry.mPosBackup));
    return true;
}

void CsItemAllTransformUndoRedo::useUndo() {
    if (mListUndo.empty() || mCntUndo < 0) {
        return;
    }
    // Both lists are cut to the same lengths; an undo entry without its end is not applied.
    if (!InList(mListUndo, mCntUndo)) {
        return;
    }
    Apply(mListUndo[static_cast<std::size_t>(mCntUndo)]);
    mCntRedo = mCntUndo;
    // The undone move is what a redo may bring back, until a new move drops it.
    mResetCntUndo = mResetCntRedo = mCntUndo;
    --mCntUndo;
}

void CsItemAllTransformUndoRedo::useRedo() {
    if (!InList(mListRedo, mCntRedo)) {
        return;
    }
    Apply(mListRedo[static_cast<std::size_t>(mCntRedo)]);
    mCntUndo = mCntRedo;
    mResetCntUndo = mResetCntRedo = mCntRedo + 1;
    ++mCntRedo;
}

void CsItemAllTransformUndoRedo::Clear() {
    mListUndo.clear();
    mListRedo.clear();
    mCntUndo = mCntRedo = mResetCntUndo = mResetCntRedo = 0;
}

}  // namespace pel::app
