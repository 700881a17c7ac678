#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace pel::testing {

// Switches the process's time zone while it lives.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            mSaved = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone() {
        if (mSaved) {
            ::setenv("TZ", mSaved->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::optional<std::string> mSaved;
};

}  // namespace pel::testing
