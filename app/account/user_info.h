#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/json/reader.h"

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

void readJson(pel::json::Reader& reader, UserProfile& profile);
void readJson(pel::json::Reader& reader, UserItemData& item);
void readJson(pel::json::Reader& reader, UserVoiceData& voice);
void readJson(pel::json::Reader& reader, UserInfo& info);

}  // namespace pel::app
