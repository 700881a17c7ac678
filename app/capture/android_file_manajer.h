#pragma once

#include <string>
#include <vector>

#include "engine/core/component.h"

namespace pel::app {

// Folder and OS-level answers for the captures, from the device: on the desktop the gallery
// folder stands for the public DCIM folder and the device's memory-card list for the maker's
// file-manager plug-in.
class AndroidFileManajer : public pel::Component {
public:
    int GetApiLevel();
    // The gallery's folder (the device's, else the platform's pictures folder), no trailing "/".
    std::string GetDCIMPath();
    // The memory card's storage paths split at "/Android/" and "クギリ" (empty parts kept);
    // an empty list comes back as it is.
    std::vector<std::string> GetSDPath();
};

// `path` split at every "/Android/" and every "クギリ", empty parts kept.
std::vector<std::string> splitStoragePath(const std::string& path);

}  // namespace pel::app
