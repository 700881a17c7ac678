#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/math/math.h"

namespace pel::app {

// One recorded world position of an object moved inside an item.
struct UndoRedoData {
    pel::Ref<pel::Object> mTransform;
    pel::Vec3 mPosBackup{0};
};

// The item's history of moves (start and end world positions), walked by one cursor: undo
// steps back through the starts, redo forward through the ends. A new record drops the moves
// after the one the last undo or redo applied.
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
    static bool Apply(const UndoRedoData& entry);
};

}  // namespace pel::app
