#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/math/math.h"

namespace pel::app {

// One recorded position of an object moved inside an item, in the item's own space: undo and
// redo mean the same pose wherever the item stands by then.
struct UndoRedoData {
    pel::Ref<pel::Object> mTransform;
    pel::Vec3 mPosBackup{0};
};

// The item's history of moves (start and end positions, in the item's space), walked by one
// cursor: undo steps back through the starts, redo forward through the ends. A new record
// drops every move that was undone and not redone, as any editor's undo does.
class CsItemAllTransformUndoRedo : public pel::Component {
public:
    // The start of a move of `trans`; pair each with ListAddE, start first.
    void ListAddS(pel::Object& trans);
    void ListAddE(pel::Object& trans);
    void useUndo();
    void useRedo();
    void Clear();

    std::vector<UndoRedoData> mListUndo;
    std::vector<UndoRedoData> mListRedo;
    int mCntUndo = 0;
    int mCntRedo = 0;
    int mResetCntUndo = 0;
    int mResetCntRedo = 0;

private:
    // Puts the entry's object back to its stored position; false (with a warning) when the
    // object is gone.
    bool Apply(const UndoRedoData& entry) const;
};

}  // namespace pel::app
