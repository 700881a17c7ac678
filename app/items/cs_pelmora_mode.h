/*
 * Holds one interaction mode per item and offers a setter and a query for each. Setting a mode
 * only stores the value: panels, guides and colliders are switched elsewhere, as
 * CsModelKeyObject::UIModeAllOFF does before it returns to NORMAL.
 */
#pragma once

#include "engine/core/component.h"

namespace pel::app {

// The interaction mode of an item; a figure is always in exactly one.
class CsPelmoraMode : public pel::Component {
public:
    // Values run without gaps from 0, so _KIND is 11, the number of modes, and not a mode itself.
    // Add a new mode before it to keep that true.
    enum ePELMORAMODE : int {
        NORMAL = 0,
        POSE,
        FACIAL,
        PARTS_SWITCH,
        TRANSFORMATION,
        RADICON,
        ANIME,
        VOICE,
        POSE_SAVE,
        POSE_LOAD,
        POSE_PRESET,
        _KIND,
    };

    // Stores the value unchecked; with _KIND each of the queries below would answer false.
    void SetMode(ePELMORAMODE mode) { mMode = mode; }
    ePELMORAMODE Mode() const { return mMode; }

    void SetModeNORMAL() { mMode = NORMAL; }
    void SetModePOSE() { mMode = POSE; }
    void SetModeFACIAL() { mMode = FACIAL; }
    void SetModePARTS_SWITCH() { mMode = PARTS_SWITCH; }
    void SetModeTRANSFORMATION() { mMode = TRANSFORMATION; }
    void SetModeRADICON() { mMode = RADICON; }
    void SetModeANIME() { mMode = ANIME; }
    void SetModeVOICE() { mMode = VOICE; }
    void SetModePOSE_SAVE() { mMode = POSE_SAVE; }
    void SetModePOSE_LOAD() { mMode = POSE_LOAD; }
    void SetModePOSE_PRESET() { mMode = POSE_PRESET; }

    bool isNORMAL() const { return mMode == NORMAL; }
    bool isPOSE() const { return mMode == POSE; }
    bool isFACIAL() const { return mMode == FACIAL; }
    bool isPARTS_SWITCH() const { return mMode == PARTS_SWITCH; }
    bool isTRANSFORMATION() const { return mMode == TRANSFORMATION; }
    bool isRADICON() const { return mMode == RADICON; }
    bool isANIME() const { return mMode == ANIME; }
    bool isVOICE() const { return mMode == VOICE; }
    bool isPOSE_SAVE() const { return mMode == POSE_SAVE; }
    bool isPOSE_LOAD() const { return mMode == POSE_LOAD; }
    bool isPOSE_PRESET() const { return mMode == POSE_PRESET; }

private:
    ePELMORAMODE mMode = NORMAL;
};

}  // namespace pel::app
