#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace pel::testing {

// Local time is UTC while it lives (the file names follow local time).
class UtcZone {
public:
    UtcZone() {
        const char* tz = std::getenv("TZ");
        mSaved = tz != nullptr ? std::optional<std::string>(tz) : std::nullopt;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    ~UtcZone() {
        if (mSaved) {
            ::setenv("TZ", mSaved->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    UtcZone(const UtcZone&) = delete;
    UtcZone& operator=(const UtcZone&) = delete;

private:
    std::optional<std::string> mSaved;
};

}  // namespace pel::testing
