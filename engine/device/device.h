#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"
#include "engine/math/math.h"

namespace pel {

class World;

enum class ScreenOrientation { Portrait, LandscapeLeft, LandscapeRight, PortraitUpsideDown };

// The phone's services as the app sees them. On the desktop they act on the window and the
// file system; headless runs record what was asked so tests can check it.
class Device {
public:
    explicit Device(World& world);

    // The installed app's version code and name (the build's, settable for tests).
    int versionCode() const { return mVersionCode; }
    const std::string& versionName() const { return mVersionName; }
    void setVersion(int code, std::string name);

    // Opens an address in the system browser. Only http and https addresses are passed on;
    // each one is logged.
    bool openAddress(std::string_view address);
    const std::vector<std::string>& openedAddresses() const { return mOpened; }
    // What the desktop program does with an address (launchOpener); headless runs only record
    // and log it.
    void setAddressOpener(std::function<void(const std::string&)> opener) {
        mOpener = std::move(opener);
    }

    int targetFrameRate() const { return mTargetFrameRate; }
    void setTargetFrameRate(int framesPerSecond) { mTargetFrameRate = framesPerSecond; }
    int vSyncCount() const { return mVSyncCount; }
    void setVSyncCount(int count) { mVSyncCount = count; }
    bool neverSleep() const { return mNeverSleep; }
    void setNeverSleep(bool neverSleep) { mNeverSleep = neverSleep; }
    ScreenOrientation orientation() const { return mOrientation; }
    void setOrientation(ScreenOrientation orientation) { mOrientation = orientation; }
    Vec2 screenSize() const { return mScreenSize; }
    void setScreenSize(Vec2 pixels) { mScreenSize = pixels; }

    // Gallery: the folder photos go into, and the media scanner that makes them visible.
    // Empty until set: the app then uses the platform's pictures folder (--gallery-dir).
    const std::filesystem::path& galleryFolder() const { return mGalleryFolder; }
    void setGalleryFolder(std::filesystem::path folder) { mGalleryFolder = std::move(folder); }
    // Announces a file to the gallery (logged, as the desktop has no media scanner).
    void scanMedia(const std::filesystem::path& file, std::string mimeType);
    struct ScannedFile {
        std::filesystem::path file;
        std::string mimeType;
    };
    const std::vector<ScannedFile>& scannedFiles() const { return mScanned; }
    // What the gallery shows of one type: the announced files that still exist, oldest first,
    // each once.
    std::vector<std::filesystem::path> galleryQuery(std::string_view mimeType) const;
    // The OS's API level (folder rules depend on it) and the memory card's storage paths as
    // the maker's file-manager plug-in reports them (none on the desktop unless set).
    int apiLevel() const { return mApiLevel; }
    void setApiLevel(int level) { mApiLevel = level; }
    const std::vector<std::string>& sdCardStoragePaths() const { return mSdCardPaths; }
    void setSdCardStoragePaths(std::vector<std::string> paths) { mSdCardPaths = std::move(paths); }

    void playShutterSound() { ++mShutterSounds; }
    int shutterSounds() const { return mShutterSounds; }
    void vibrate() { ++mVibrations; }
    int vibrations() const { return mVibrations; }

    // Permission requests answer at once on the desktop; tests can refuse them, or leave them
    // unanswered as a phone does while its dialog is up.
    enum class Permission { Granted, Refused, Unanswered };
    bool requestPermission(std::string_view permission);
    void setPermissionGranted(bool granted) {
        mPermission = granted ? Permission::Granted : Permission::Refused;
    }
    Permission permissionState() const { return mPermission; }
    void setPermissionState(Permission state) { mPermission = state; }

private:
    int mVersionCode;
    std::string mVersionName;
    std::vector<std::string> mOpened;
    std::function<void(const std::string&)> mOpener;
    int mTargetFrameRate = 60;
    int mVSyncCount = 1;
    bool mNeverSleep = false;
    ScreenOrientation mOrientation = ScreenOrientation::Portrait;
    Vec2 mScreenSize{720, 1280};
    std::filesystem::path mGalleryFolder;
    std::vector<ScannedFile> mScanned;
    int mShutterSounds = 0;
    int mVibrations = 0;
    Permission mPermission = Permission::Granted;
    int mApiLevel = 29;
    std::vector<std::string> mSdCardPaths;
};

// True for an absolute http or https address with a host.
bool isWebAddress(std::string_view address);

// The desktop's opener for addresses.
inline constexpr const char* kDesktopOpener = "xdg-open";

// Starts `program` (looked up on PATH) with the address as its one argument, no shell in
// between, and returns without waiting; the child is reaped in the background and a failure
// to start or a non-zero exit is logged. A non-zero exit also calls `onFailure` with the reason,
// on the thread that reaps the child.
Result<void> launchOpener(const std::string& program, const std::string& address,
                          std::function<void(const std::string&)> onFailure = {});

}  // namespace pel
