#pragma once

#include <string>

#include "engine/core/component.h"

namespace pel::app {

// The parts of a figure and of a figure box that live in libraries above this one (posing,
// placement, voice), as the key object and the item record reach them. Each is a component of
// its own library that derives from one of these; the caller finds it on its holder with
// getComponent<Interface>(), and a test fake is an ordinary subclass.

// An in-scene mode panel (a group-change label, a pose dialog, a notice): shown and hidden.
class CsModeMarkPanel : public pel::Component {
public:
    virtual void ModeMarkON() = 0;
    virtual void ModeMarkOFF() = 0;
};

// A pose-file dialog that browses files or presets: which one it shows, and its texts.
class CsPoseFilePanel : public CsModeMarkPanel {
public:
    virtual int LoadFileNum() const = 0;
    virtual void SetLoadFileNum(int number) = 0;
    // "3/7", the pose's name and, for user files, its time stamp (empty for presets).
    virtual void ShowFile(const std::string& fileNumber, const std::string& poseName,
                          const std::string& timeStamp) = 0;
};

// A figure's pose files and presets, as the pose-file dialogs list them.
class CsPoseFileList : public pel::Component {
public:
    // Rebuilds the list of the user's files; false when it cannot be read or is empty.
    virtual bool UpdateFileList() = 0;
    virtual int GetFIleListCount() const = 0;
    virtual std::string FilePoseName(int index) const = 0;
    virtual std::string FileTimeStamp(int index) const = 0;
    virtual int GetPresetCount() const = 0;
    virtual std::string PresetPoseName(int index) const = 0;
};

// A guide manager (pose, facial, parts switch): its handles shown and hidden.
class CsGuideSwitch : public pel::Component {
public:
    virtual void GuideOn() = 0;
    virtual void GuideOff() = 0;
    // A manager with no groups is not kept by the key object.
    virtual int GuideGroupCount() const = 0;
};

// The figure's stand pose, held by the animation control on its model.
class CsStandPose : public pel::Component {
public:
    // False when there is no animator or no stand state to play.
    virtual bool AnimeStand() = 0;
};

// The figure's voice group.
class CsVoiceGroupControl : public pel::Component {
public:
    // The group has voices the signed-in user may play.
    virtual bool IsUsableVoice() const = 0;
    // Stops every voice of the figure.
    virtual void SetEndAll() = 0;
};

// The record of a figure box, which removes every figure built out of it.
class CsFigureBoxFigures : public pel::Component {
public:
    virtual void AllDestroyHierarchy() = 0;
};

}  // namespace pel::app
