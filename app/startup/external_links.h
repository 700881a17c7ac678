#pragma once

#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"

namespace pel::app {

// Opens an address in the system browser.
class SFSafariViewOpen : public pel::Component {
public:
    void OpenURL(const std::string& accessUrl);
};

// The link buttons of a scene: line 2, 3 and 4 of the content's link list.
class CsExternalURLOpen : public pel::Component {
public:
    enum class eCSV { URL = 0, COMMENT = 1, _KIND };

    pel::Ref<SFSafariViewOpen> safariView;
    std::vector<std::vector<std::string>> csvDatas;
    bool mFlg = false;

    void OpenURL_EntryAccount();
    void OpenURL_Confirmation();
    void OpenURL_HowToUse();
    void OpenURL_AppStorePelmoras();

    void onCreate() override;

private:
    void openLine(std::size_t line);
};

}  // namespace pel::app
