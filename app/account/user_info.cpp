#include "app/account/user_info.h"

namespace pel::app {

void readJson(pel::json::Reader& reader, UserProfile& profile) {
    reader.field("sex", profile.sex)
        .field("nickname", profile.nickname)
        .field("birthday", profile.birthday);
}

void readJson(pel::json::Reader& reader, UserItemData& item) {
    reader.field("id", item.id).field("lot_number", item.lot_number);
}

void readJson(pel::json::Reader& reader, UserVoiceData& voice) {
    reader.field("id", voice.id);
}

void readJson(pel::json::Reader& reader, UserInfo& info) {
    reader.field("result", info.result)
        .field("user", info.user)
        .field("item", info.item)
        .field("voice", info.voice);
}

}  // namespace pel::app
