#include "engine/device/device.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/core/log.h"

#ifndef PELMORAS_VERSION_CODE
#error "PELMORAS_VERSION_CODE comes from the build"
#endif

namespace pel {

Device::Device(World&) : mVersionCode(PELMORAS_VERSION_CODE), mVersionName(PELMORAS_VERSION_NAME) {}

void Device::setVersion(int code, std::string name) {
    mVersionCode = code;
    mVersionName = std::move(name);
}

bool isWebAddress(std::string_view address) {
    auto startsWithNoCase = [&](std::string_view prefix) {
        return address.size() > prefix.size() &&
               std::equal(prefix.begin(), prefix.end(), address.begin(), [](char p, char c) {
                   return std::tolower(static_cast<unsigned char>(c)) == p;
               });
    };
    std::string_view rest;
    if (startsWithNoCase("https://")) {
        rest = address.substr(8);
    } else if (startsWithNoCase("http://")) {
        rest = address.substr(7);
    } else {
        return false;
    }
    if (rest.empty() || rest.front() == '/') {
        return false;
    }
    // No control characters or spaces: the address goes to another program.
    return std::none_of(address.begin(), address.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

bool Device::openAddress(std::string_view address) {
    if (!isWebAddress(address)) {
        log::warning("Not opening \"{}\": only http and https addresses are opened", address);
        return false;
    }
    mOpened.emplace_back(address);
    log::info("Opening {} in the browser", address);
    if (mOpener) {
        mOpener(mOpened.back());
    }
    return true;
}

Result<void> launchOpener(const std::string& program, const std::string& address,
                          std::function<void(const std::string&)> onFailure) {
    std::vector<char*> argv = {const_cast<char*>(program.c_str()),
                               const_cast<char*>(address.c_str()), nullptr};
    pid_t child = 0;
    const int code =
        ::posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (code != 0) {
        log::warning("Cannot start {} for an address: {}", program, std::strerror(code));
        return Error{fmt::format("cannot start {}: {}", program, std::strerror(code))};
    }
    // The opener usually hands over to a browser and exits; waiting on it here would stall
    // the frame.
    std::thread([child, program, onFailure = std::move(onFailure)] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            log::warning("{} could not open the address (status {})", program, status);
            if (onFailure) {
                onFailure(WIFEXITED(status)
                              ? fmt::format("{} ended with {}", program, WEXITSTATUS(status))
                              : fmt::format("{} was stopped", program));
            }
        }
    }).detach();
    return {};
}

void Device::scanMedia(const std::filesystem::path& file, std::string mimeType) {
    log::info("Added to the gallery: {} ({})", file.string(), mimeType);
    mScanned.push_back({file, std::move(mimeType)});
}

std::vector<std::filesystem::path> Device::galleryQuery(std::string_view mimeType) const {
    std::vector<std::filesystem::path> files;
    for (const ScannedFile& scanned : mScanned) {
        std::error_code error;
        if (scanned.mimeType == mimeType && std::filesystem::is_regular_file(scanned.file, error) &&
            std::find(files.begin(), files.end(), scanned.file) == files.end()) {
            files.push_back(scanned.file);
        }
    }
    return files;
}

bool Device::requestPermission(std::string_view permission) {
    if (mPermission == Permission::Refused) {
        log::warning("Permission {} refused", permission);
    } else if (mPermission == Permission::Unanswered) {
        log::info("Permission {} asked; no answer yet", permission);
    }
    return mPermission == Permission::Granted;
}

}  // namespace pel
