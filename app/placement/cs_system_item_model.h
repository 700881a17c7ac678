#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/core/routine.h"

namespace pel::app {

// A built-in item of the scene whose look and colliders are a template of a content bundle:
// once the bundle is downloaded and loaded, the template's children are copied under this
// object, and the components of the template's root that the scene's object lacks (a figure
// box's CsModelInfo) onto it. The item's record and place are the scene's.
class CsSystemItemModel : public pel::Component {
public:
    static constexpr std::string_view cSystemBundle = "item_system";

    bool isModelReady() const { return mReady; }
    // The look is named and neither attached nor failed yet.
    bool isModelPending() const { return !mReady && !mFailed && !TemplateName.empty(); }

    void onCreate() override;

    std::string BundleName{cSystemBundle};
    std::string TemplateName;

private:
    pel::Routine ProgressLoadModel();
    // False when the bundle has no such template. A catchable item's hold points move to the
    // look's children.
    bool AttachModel();

    bool mReady = false;
    bool mFailed = false;
};

}  // namespace pel::app
