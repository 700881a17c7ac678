#pragma once

#include "engine/core/component.h"
#include "engine/core/routine.h"

namespace pel::app {

// Darkens a UI image to half-transparent black each time it is shown.
class CsUIAppearFade : public pel::Component {
public:
    void onEnable() override;

    float m_speed = 5;

private:
    pel::Routine ProgressAppear();
};

// Grows an object from nothing to its full size each time it is shown.
class CsUIAppearScale : public pel::Component {
public:
    void onEnable() override;

    float m_speed = 5;

private:
    pel::Routine ProgressAppear();
};

}  // namespace pel::app
