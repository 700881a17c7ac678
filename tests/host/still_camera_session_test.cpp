#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/file_text.h"
#include "tests/support/session_play.h"
#include "tests/support/temp_dir.h"

// The still camera as a user holds it: the shipped session signs in, places the world, catches
// the built-in camera and taps, and a photo of the screen's size lands in the gallery.
namespace pel::testing {
namespace {

namespace fs = std::filesystem;

// Width and height from a PNG's header (its first chunk is always IHDR).
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string& bytes) {
    auto word = [&bytes](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
        }
        return value;
    };
    return {word(16), word(20)};
}

TEST(StillCameraSession, CatchingTheCameraAndTappingSavesAPhotoToTheGallery) {
    ContentSite site(PELMORAS_CONTENT_DIR);
    TempDir run;
    const ProgramRun played =
        playSession(PELMORAS_PROGRAM, PELMORAS_STILL_CAMERA_SESSION, site, run.path());
    ASSERT_EQ(played.exitCode, 0) << played.out << played.err;

    std::vector<fs::path> photos;
    for (const auto& entry : fs::directory_iterator(run / "gallery" / "Pelmoras")) {
        photos.push_back(entry.path());
    }
    std::sort(photos.begin(), photos.end());
    ASSERT_EQ(photos.size(), 3u) << "three taps, three photos";
    const std::string log = fileText(run / "app.log");
    for (const fs::path& photo : photos) {
        EXPECT_EQ(photo.extension(), ".png");
        const std::string bytes = fileText(photo);
        ASSERT_GT(bytes.size(), 24u);
        EXPECT_EQ(bytes.substr(1, 3), "PNG");
        EXPECT_EQ(pngSize(bytes), std::make_pair(720u, 1280u)) << "the headless screen's size";
        EXPECT_NE(log.find("Added to the gallery: " + photo.string()), std::string::npos);
    }
    EXPECT_NE(fileText(photos[0]), fileText(photos[1])) << "turned between the photos";
    EXPECT_NE(fileText(photos[1]), fileText(photos[2]));
    // Each photo is of the scene, not of the camera held up in front of it.
    std::size_t leftOut = 0;
    for (std::size_t at = log.find("The photo leaves out StillCamera"); at != std::string::npos;
         at = log.find("The photo leaves out StillCamera", at + 1)) {
        ++leftOut;
    }
    EXPECT_EQ(leftOut, 3u);
}

}  // namespace
}  // namespace pel::testing
