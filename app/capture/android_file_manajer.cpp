#include "app/capture/android_file_manajer.h"

#include <array>
#include <string_view>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/platform/platform.h"

namespace pel::app {

std::vector<std::string> splitStoragePath(const std::string& path) {
    static constexpr std::array<std::string_view, 2> kSeparators = {"/Android/", "クギリ"};
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t found = std::string::npos;
        std::size_t length = 0;
        for (std::string_view separator : kSeparators) {
            const std::size_t at = path.find(separator, start);
            if (at < found) {
                found = at;
                length = separator.size();
            }
        }
        if (found == std::string::npos) {
            parts.push_back(path.substr(start));
            return parts;
        }
        parts.push_back(path.substr(start, found - start));
        start = found + length;
    }
}

int AndroidFileManajer::GetApiLevel() {
    const int level = world().service<Device>().apiLevel();
    log::info("BrelBrel:apiLevel={}", level);
    return level;
}

std::string AndroidFileManajer::GetDCIMPath() {
    const std::filesystem::path& set = world().service<Device>().galleryFolder();
    std::string path =
        (set.empty() ? world().service<Platform>().folders().gallery() : set).string();
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::vector<std::string> AndroidFileManajer::GetSDPath() {
    GetApiLevel();
    const std::vector<std::string>& result = world().service<Device>().sdCardStoragePaths();
    if (result.empty()) {
        return result;
    }
    std::vector<std::string> parts = splitStoragePath(result[0]);
    log::info("BrelBrel:result[0]:{}", result[0]);
    log::info("BrelBrel:parts[0]:{}", parts[0]);
    if (parts.size() > 1) {
        log::info("BrelBrel:parts[1]:{}", parts[1]);
    }
    return parts;
}

}  // namespace pel::app
