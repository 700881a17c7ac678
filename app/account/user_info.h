#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/json/reader.h"

namespace pel {
class AudioClip;
}

namespace pel::app {

// The shop server's answer to an account check, filled by field name.
struct UserProfile {
    std::int32_t sex = 0;
    std::string nickname;
    std::string birthday;
};

struct UserItemData {
    std::int32_t id = 0;
    std::string lot_number;
};

struct UserVoiceData {
    std::int32_t id = 0;
};

struct UserInfo {
    // 1 success, -1 address and password match no user, -2 address or password missing.
    std::int32_t result = 0;
    UserProfile user;
    std::vector<UserItemData> item;
    std::vector<UserVoiceData> voice;
};

// A voice set of a figure: its group is matched against the owned voice groups.
struct VoiceDataInfo {
    std::int32_t GroupID = 0;
    std::int32_t PermissionType = 0;
    // The name of the text asset with one message line per clip.
    std::string csvFile;
    std::vector<std::shared_ptr<pel::AudioClip>> AudioClipBuff;
};

void readJson(pel::json::Reader& reader, UserProfile& profile);
void readJson(pel::json::Reader& reader, UserItemData& item);
void readJson(pel::json::Reader& reader, UserVoiceData& voice);
void readJson(pel::json::Reader& reader, UserInfo& info);

}  // namespace pel::app
